// bench-startup: from starting a process to its first painted window, for the utility's window
// and for a minimal Qt window started the same way, and the peak memory of each process.
//
//   bench-startup [--runs N]
//
// Each run starts this program again as a child in one of two modes; the child reports the
// monotonic time of its window's first paint and exits at once, and the parent takes the
// child's peak resident memory from wait4. The utility's child runs in a temporary prefix whose
// four ports lead nowhere, so no device is opened. Without a display both use the offscreen
// platform.

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Application.h"
#include "ui/Detect.h"

extern char** environ;

namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reports the first paint of the watched window and ends the process.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            std::printf("painted %lld\n", NowNs());
            std::fflush(stdout);
            ::_exit(0);
        }
        return QObject::eventFilter(o, e);
    }
};

int Child(const std::string& mode, int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstPaint watch;
    if (mode == "minimal") {
        QWidget w;
        auto* layout = new QVBoxLayout(&w);
        layout->addWidget(new QLabel(QStringLiteral("Hello")));
        w.resize(473, 295);
        w.installEventFilter(&watch);
        w.show();
        return app.exec();
    }
    TApplication application;
    application.ExeName = QDir(QCoreApplication::applicationDirPath()).filePath("kelvara-setup.run").toStdString();
    application.CommandLine = application.ExeName;
    auto* w = new TfrmDetect;
    frmDetect = w;
    w->installEventFilter(&watch);
    w->show();
    return app.exec();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return Child(argv[2], 1, argv);

    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir prefix;
    std::string dos = prefix.path().toStdString() + "/dosdevices";
    ::mkdir(dos.c_str(), 0755);
    for (int n = 1; n <= 4; ++n)
        (void)!::symlink((dos + "/absent").c_str(), (dos + "/com" + std::to_string(n)).c_str());
    ::setenv("KELVARA_PREFIX", prefix.path().toStdString().c_str(), 1);

    std::string self = QDir::cleanPath(QString::fromLocal8Bit(argv[0])).toStdString();
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        self = exe;
    }

    std::printf("Start-up to the first painted window (%s platform), %d runs each\n",
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default", runs);
    double medians[2] = {0, 0};
    long peaks[2] = {0, 0};
    const char* modes[2] = {"minimal", "utility"};
    for (int m = 0; m < 2; ++m) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            int out[2];
            if (::pipe(out) != 0)
                return 1;
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
            posix_spawn_file_actions_addclose(&fa, out[0]);
            char childFlag[] = "--child";
            std::vector<char*> args{self.data(), childFlag, const_cast<char*>(modes[m]), nullptr};
            long long start = NowNs();
            pid_t pid = -1;
            if (::posix_spawn(&pid, self.c_str(), &fa, nullptr, args.data(), environ) != 0)
                return 1;
            posix_spawn_file_actions_destroy(&fa);
            ::close(out[1]);
            std::string text;
            char buf[256];
            ssize_t got;
            while ((got = ::read(out[0], buf, sizeof buf)) > 0)
                text.append(buf, got);
            ::close(out[0]);
            int status = 0;
            rusage usage{};
            ::wait4(pid, &status, 0, &usage);
            long long painted = 0;
            if (std::sscanf(text.c_str(), "painted %lld", &painted) != 1) {
                std::fprintf(stderr, "bench-startup: the %s window reported no paint\n", modes[m]);
                return 1;
            }
            times.push_back((painted - start) / 1e6);
            peaks[m] = std::max(peaks[m], usage.ru_maxrss);
        }
        medians[m] = Median(times);
        std::printf("  %-8s median %7.1f ms   peak memory %6.1f MiB\n", modes[m], medians[m], peaks[m] / 1024.0);
    }
    double ratio = medians[0] > 0 ? medians[1] / medians[0] : 0;
    std::printf("startup_ms %.1f anchor_ms %.1f ratio %.2f %s\n", medians[1], medians[0], ratio,
                ratio <= 1.5 ? "[within target]" : "[over target 1.5]");
    std::printf("peak_mib %.1f anchor_mib %.1f\n", peaks[1] / 1024.0, peaks[0] / 1024.0);
    return 0;
}
