#include "app/Detecttext.h"
#include "ui/Detect.h"

// Placeholder until the catalogue lands.
const char* LookupMessage(int id, int) { return (id < 0 || id >= MessageCount) ? nullptr : ""; }
void ComposeMessageText(char* buffer, int, int, const std::string&) { buffer[0] = 0; }
void ComposeMessageNumber(char* buffer, int, int, int32_t) { buffer[0] = 0; }
void ComposeMessageTextNumber(char* buffer, int, int, const std::string&, int32_t) { buffer[0] = 0; }
void ComposeMessageChars(char* buffer, int, int, const char*) { buffer[0] = 0; }
const char* CopyMessage(char* buffer, int, int) { buffer[0] = 0; return buffer; }

const char* TfrmDetect::GetMessageText(int id) { return LookupMessage(id, FLanguage); }
void TfrmDetect::ComposeMessageText(int id, const std::string& text) { ::ComposeMessageText(FMessage, id, FLanguage, text); }
void TfrmDetect::ComposeMessageNumber(int id, int32_t n) { ::ComposeMessageNumber(FMessage, id, FLanguage, n); }
void TfrmDetect::ComposeMessageTextNumber(int id, const std::string& t, int32_t n) { ::ComposeMessageTextNumber(FMessage, id, FLanguage, t, n); }
void TfrmDetect::ComposeMessageChars(int id, const char* c) { ::ComposeMessageChars(FMessage, id, FLanguage, c); }
const char* TfrmDetect::CopyMessage(int id) { return ::CopyMessage(FMessage, id, FLanguage); }
