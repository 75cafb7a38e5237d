#pragma once
// Pseudo-terminals as COM ports in a test's prefix. Every test maps all four ports: the ones it
// uses to a pseudo-terminal (or to a companion program's), the others to a dangling link, so no
// test ever reaches the machine's own serial devices.

#include <map>
#include <memory>
#include <string>

// A new pseudo-terminal: its slave side plays a serial device (raw mode), the master side the far
// end of the cable (non-blocking).
struct Pty {
    int Master = -1;
    std::string Slave;
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void Close();  // the far side goes away: the port's user sees a hang-up
};

class PortMap {
public:
    explicit PortMap(std::string prefix);  // all four ports dangling
    Pty& AddPty(int n);                    // COMn becomes a new pseudo-terminal
    void Dangling(int n);
    std::string LinkPath(int n) const;

    std::map<int, std::unique_ptr<Pty>> Ptys;

private:
    std::string FPrefix;
};
