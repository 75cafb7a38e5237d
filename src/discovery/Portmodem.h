#pragma once
// PLACEHOLDER until the registry scanner lands: the interface the window's start-up scan uses,
// finding nothing.

#include <string>
#include <utility>

#define KELVARA_PORTMODEM_PLACEHOLDER 1

class TPortModemInfo {
public:
    explicit TPortModemInfo(std::string searchText)
        : FSearchText(std::move(searchText))
    {
    }
    bool FindInstalled() { return false; }
    bool RemoveInstalled() { return false; }
    std::string FDescription;
    std::string FPortText;

private:
    std::string FSearchText;
};
