#pragma once
// Placeholder until the registry scanner lands.

#include <string>

class TPortModemInfo {
public:
    explicit TPortModemInfo(std::string searchText);
    virtual ~TPortModemInfo();
    bool FindInstalled();
    bool RemoveInstalled();

    std::string FDescription;
    std::string FPortText;

private:
    std::string FSearchText;
};
