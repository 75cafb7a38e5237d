#pragma once
// A started program: spawned without a shell, watched by the event loop through a pidfd so that
// waiting costs no CPU, and never killed by its owner going away (a setup program may outlive
// the utility).
//
// The child inherits standard input, output and error only, the utility's environment and
// current folder, and a clean signal state (empty mask, default dispositions).
//
// Reaping: while the event loop runs, a program that ends is reaped as soon as its pidfd reports
// the end, whether or not its TProcess still exists (a destroyed TProcess hands its pidfd to a
// reaper owned by the QCoreApplication). A program still running when the utility ends is left
// running; the system's init then becomes its parent and reaps it.

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// Splits a command line into the program and its arguments as the Microsoft C runtime does:
// - the program is the first word, up to the first blank or tab outside double quotes; the quotes
//   are dropped and backslashes in it are plain characters;
// - arguments are separated by blanks and tabs outside double quotes; a double quote starts or
//   ends a quoted part; inside a quoted part "" is one double quote and the part goes on;
//   an unclosed quote runs to the end of the line;
// - 2n backslashes before a double quote give n backslashes and the quote acts as above; 2n+1
//   give n backslashes and a literal double quote; backslashes before anything else are plain.
// "" outside quotes gives an empty argument.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class TProcess {
public:
    // Starts the program named by the command line's first word with the arguments that follow
    // it. Returns null and sets error to the errno of the failure when the program cannot start.
    static std::unique_ptr<TProcess> Start(const std::string& commandLine, int& error);

    // Does not end the program.
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    int Pid() const { return FPid; }
    // The program has ended and has been reaped.
    bool Ended() const { return FEnded; }
    // The end of the program cannot be awaited (no pidfd, or reaping failed).
    bool WaitFailed() const { return FWaitFailed; }
    // The wait status (as from waitpid) once Ended; -1 when another party reaped the program.
    int Status() const { return FStatus; }

    // Ends the program at once with SIGKILL, which it can neither catch nor ignore; nothing happens
    // when it has already ended. (No exit code can be imposed from outside on POSIX: the wait
    // status tells SIGKILL.) The end is seen through the event loop like any other.
    void Terminate();

    // Reaps the program if it has ended; returns Ended(). The pidfd notifier calls it; a caller
    // without an event loop may too.
    bool Poll();

private:
    TProcess() = default;

    int FPid = -1;
    int FPidFd = -1;
    bool FEnded = false;
    bool FWaitFailed = false;
    int FStatus = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
};
