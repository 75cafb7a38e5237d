#pragma once
// The message catalogue: 38 messages in English, French and German, and the operations that
// compose them into the window's message buffer.
//
// Texts are UTF-8. The buffer holds at most 511 characters (not bytes) and its terminating zero,
// so it is sized for 511 characters of up to four bytes each; a longer composition is cut at a
// character boundary, never written past the buffer.

#include <cstddef>
#include <cstdint>
#include <string>

enum MessageId : int {
    msgSearchingPorts = 0,
    msgAlreadyInstalled = 1,
    msgCheckingPort = 2,
    msgCancelledChecking = 3,
    msgPhoneNotFound = 4,
    msgFinished = 5,
    msgInstallOnPort = 6,
    msgInstallDevice = 7,
    msgSelectedOnPort = 8,
    msgError = 9,
    msgCaptionSuffix = 10,
    msgCancelCaption = 11,
    msgCancelHint = 12,
    msgInstallCaption = 13,
    msgInstallHint = 14,
    msgUninstallCaption = 15,
    msgUninstallHint = 16,
    msgCloseCaption = 17,
    msgCloseHint = 18,
    msgPortsCaption = 19,
    msgIntroduction = 20,
    msgDetectCaption = 21,
    msgDetectHint = 22,
    msgDetectedOnPort = 23,
    msgWarning = 24,
    msgAutodetectFailed = 25,
    msgConnectPhone = 26,
    msgConfirmation = 27,
    msgInvalidPort = 28,
    msgSelectDriver = 29,
    msgInstalling = 30,
    msgUninstalling = 31,
    msgNotOnNT = 32,
    msgShortPathError = 33,
    msgSetupRunError = 34,
    msgCommandTooLong = 35,
    msgInstallError = 36,
    msgAppTitle = 37,
};

constexpr int MessageCount = 38;
constexpr int LanguageCount = 3;
constexpr int MessageBufferChars = 511;
constexpr size_t MessageBufferSize = 4 * MessageBufferChars + 1;
using TMessageBuffer = char[MessageBufferSize];

// The catalogue's own text (not a copy), or nullptr for an id outside 0 to 37. A language
// outside 0 to 2 gives English.
const char* LookupMessage(int id, int language);

void ComposeMessageText(char* buffer, int id, int language, const std::string& text);
void ComposeMessageNumber(char* buffer, int id, int language, int32_t number);
void ComposeMessageTextNumber(char* buffer, int id, int language, const std::string& text, int32_t number);
void ComposeMessageChars(char* buffer, int id, int language, const char* chars);
// The text without formatting; returns the buffer.
const char* CopyMessage(char* buffer, int id, int language);
