#include "discovery/Portmodem.h"

// Placeholder until the registry scanner lands.
TPortModemInfo::TPortModemInfo(std::string searchText) : FSearchText(std::move(searchText)) {}
TPortModemInfo::~TPortModemInfo() = default;
bool TPortModemInfo::FindInstalled() { return false; }
bool TPortModemInfo::RemoveInstalled() { return false; }
