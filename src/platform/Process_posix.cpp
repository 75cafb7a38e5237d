#include "platform/Process.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <map>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };

    // The program: quotes group but are dropped, backslashes are plain characters.
    std::string program;
    bool inQuote = false;
    while (i < n && (inQuote || !blank(line[i]))) {
        if (line[i] == '"')
            inQuote = !inQuote;
        else
            program += line[i];
        ++i;
    }
    words.push_back(program);

    for (;;) {
        while (i < n && blank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            if (line[i] == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the rule below.
                } else {
                    word.append(count, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

namespace {

int PidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Reaps programs whose TProcess is gone, so that no zombie stays while the utility runs. Owned by
// the QCoreApplication; what is still running when the application object goes is left running.
class Reaper : public QObject {
public:
    explicit Reaper(QObject* parent) : QObject(parent)
    {
        FPoll.setInterval(1000);
        connect(&FPoll, &QTimer::timeout, this, [this] { PollPids(); });
    }
    ~Reaper() override
    {
        for (auto& [fd, notifier] : FWatched) {
            delete notifier;
            ::close(fd);
        }
    }

    static Reaper* Instance()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        static QPointer<Reaper> instance;
        if (!instance || instance->parent() != app)
            instance = new Reaper(app);
        return instance;
    }

    void Watch(int pid, int pidfd)
    {
        auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read);
        FWatched[pidfd] = notifier;
        connect(notifier, &QSocketNotifier::activated, this, [this, pid, pidfd] {
            int status = 0;
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == 0)
                return;  // not ended after all; keep watching
            // Reaped, or reaped by someone else (ECHILD): either way, nothing more to watch.
            auto it = FWatched.find(pidfd);
            if (it != FWatched.end()) {
                it->second->setEnabled(false);
                it->second->deleteLater();
                FWatched.erase(it);
            }
            ::close(pidfd);
        });
        // Already ended before the hand-over: the notifier reports it on the next turn.
    }

    // Without a pidfd the only SIGCHLD-free way left is to ask now and then.
    void PollPid(int pid)
    {
        FPids.push_back(pid);
        if (!FPoll.isActive())
            FPoll.start();
    }

private:
    void PollPids()
    {
        std::vector<int> left;
        for (int pid : FPids) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == 0)
                left.push_back(pid);
        }
        FPids = left;
        if (FPids.empty())
            FPoll.stop();
    }

    std::map<int, QSocketNotifier*> FWatched;
    std::vector<int> FPids;
    QTimer FPoll;
};

} // namespace

std::unique_ptr<TProcess> TProcess::Start(const std::string& commandLine, int& error)
{
    error = 0;
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) {
        error = ENOENT;
        return nullptr;
    }
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    // Whatever descriptor a library left without O_CLOEXEC stays with the utility.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = rc;
        return nullptr;
    }

    std::unique_ptr<TProcess> p(new TProcess);
    p->FPid = pid;
    p->FPidFd = PidfdOpen(pid);  // pidfds are always close-on-exec
    if (p->FPidFd < 0) {
        p->FWaitFailed = true;
        if (Reaper* r = Reaper::Instance())
            r->PollPid(pid);
        return p;
    }
    if (QCoreApplication::instance()) {
        p->FNotifier = std::make_unique<QSocketNotifier>(p->FPidFd, QSocketNotifier::Read);
        TProcess* self = p.get();
        QObject::connect(p->FNotifier.get(), &QSocketNotifier::activated, p->FNotifier.get(),
                         [self] { self->Poll(); });
    }
    return p;
}

bool TProcess::Poll()
{
    if (FEnded || FWaitFailed || FPid < 0)
        return FEnded;
    int status = 0;
    pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == 0)
        return false;
    if (r == FPid) {
        FStatus = status;
        FEnded = true;
    } else if (errno == ECHILD) {
        // Reaped elsewhere (SIGCHLD ignored, for example): it has ended all the same.
        FEnded = true;
    } else if (errno != EINTR) {
        FWaitFailed = true;
    }
    if ((FEnded || FWaitFailed) && FNotifier)
        FNotifier->setEnabled(false);
    return FEnded;
}

void TProcess::Terminate()
{
    if (FEnded || FPid < 0)
        return;
#ifdef SYS_pidfd_send_signal
    if (FPidFd >= 0) {
        ::syscall(SYS_pidfd_send_signal, FPidFd, SIGKILL, nullptr, 0);
        return;
    }
#endif
    // Not reaped yet, so the pid cannot have been reused.
    ::kill(FPid, SIGKILL);
}

TProcess::~TProcess()
{
    FNotifier.reset();
    if (FPidFd < 0)
        return;
    if (!FEnded && !FWaitFailed) {
        if (Reaper* r = Reaper::Instance()) {
            r->Watch(FPid, FPidFd);
            return;
        }
    }
    ::close(FPidFd);
}
