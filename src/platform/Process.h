#pragma once
// A started program: spawned without a shell, watched by the event loop through a pidfd so that
// waiting costs no CPU, and never killed by its owner going away (a setup program may outlive
// the utility).

#include <string>
#include <vector>

class TProcess {
public:
    ~TProcess();
    int Pid() const { return FPid; }

private:
    int FPid = -1;
    int FPidFd = -1;
};
