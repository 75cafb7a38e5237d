// bench-detect: how long detection takes against the companion phone on a pseudo-terminal, and
// what it costs in CPU.
//
//   bench-detect [--reps N]
//
// 1. Phone on the first (only) listed port: time from confirming Detect to the status
//    "Detected ...", against the sum of the fixed waits the handshake prescribes on that path
//    (the open's quiet wait of 2000 ms on a silent line, one 250 ms wake-up window, and the
//    500 ms pause after the answer).
// 2. A silent port: CPU time of this process per second of wall time over the whole sweep.
//
// Runs in a temporary prefix; all four ports are mapped (unused ones to dangling links).

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/SerialPort.h"
#include "ui/Detect.h"

namespace {

class AutoConfirm : public MessageBoxService {
public:
    BoxResult Show(QWidget*, const std::string&, const std::string&, BoxButtons buttons, BoxIcon) override
    {
        if (buttons == BoxButtons::OkCancel)
            Confirmed.start();
        return BoxResult::Ok;
    }
    QElapsedTimer Confirmed;
};

double CpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

void MapDangling(const std::string& prefix)
{
    std::string dir = prefix + "/dosdevices";
    ::mkdir(dir.c_str(), 0755);
    for (int n = 1; n <= 4; ++n) {
        std::string link = dir + "/com" + std::to_string(n);
        ::unlink(link.c_str());
        if (::symlink((dir + "/.absent").c_str(), link.c_str()) != 0)
            std::perror(link.c_str());
    }
}

bool StartPhone(QProcess& p, const std::string& prefix, const QStringList& extra)
{
    p.start(QCoreApplication::applicationDirPath() + "/kelvara-phone",
            QStringList{"--prefix", QString::fromStdString(prefix), "--port", "1"} + extra);
    return p.waitForReadyRead(5000) && p.readLine().startsWith("ready");
}

struct Run {
    double ToFound = -1, ToDetected = -1, Wall = 0, Cpu = 0;
    bool Found = false;
};

Run Sweep(AutoConfirm& boxes, bool watchStatus)
{
    Run r;
    TfrmDetect w;
    w.ListPorts(w.FPortList.get());
    if (w.FPortList->empty())
        *w.FPortList = {"COM1"};
    for (const std::string& n : *w.FPortList)
        w.rgComPorts->Add(n);
    TMessageBuffer expected;
    ComposeMessageTextNumber(expected, msgDetectedOnPort, w.FLanguage, w.FDeviceName, 1);
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!boxes.Confirmed.isValid())
            return;
        if (w.FPhoneFound && r.ToFound < 0)
            r.ToFound = boxes.Confirmed.nsecsElapsed() / 1e6;
        if (w.FPhoneFound && r.ToDetected < 0 && expected[0] && w.StatusBar1->SimpleText() == expected)
            r.ToDetected = boxes.Confirmed.nsecsElapsed() / 1e6;
    });
    // The 1 ms watch costs CPU of its own: the CPU figure comes from runs without it.
    QElapsedTimer wall;
    double cpu0 = CpuMs();
    wall.start();
    if (watchStatus)
        watch.start();
    w.btnDetect->click();
    watch.stop();
    r.Wall = wall.nsecsElapsed() / 1e6;
    r.Cpu = CpuMs() - cpu0;
    r.Found = w.FPhoneFound;
    boxes.Confirmed.invalidate();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    int reps = 3;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--reps" && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    QTemporaryDir prefixDir, programDir;
    std::string prefix = prefixDir.path().toStdString();
    ::setenv("KELVARA_PREFIX", prefix.c_str(), 1);
    MapDangling(prefix);

    TApplication app;
    AutoConfirm boxes;
    app.Boxes = &boxes;
    app.ExeName = programDir.path().toStdString() + "/kelvara-setup.run";
    app.CommandLine = app.ExeName;
    {
        TfrmDetect probe;
        if (probe.ParsePortNumber("COM1") != 1) {
            std::fprintf(stderr, "bench-detect: port names do not parse in this build (port discovery missing)\n");
            return 1;
        }
    }

    const double fixedWaits = 2000 + 250 + 500;
    std::vector<double> detectedTimes, cpuShares;
    std::printf("Phone on the first port (fixed waits on this path: %.0f ms)\n", fixedWaits);
    {
        QProcess phone;
        if (!StartPhone(phone, prefix, {})) {
            std::fprintf(stderr, "bench-detect: kelvara-phone did not start\n");
            return 1;
        }
        for (int i = 0; i < reps; ++i) {
            Run r = Sweep(boxes, true);
            double detected = r.ToDetected >= 0 ? r.ToDetected : r.ToFound + 500;
            detectedTimes.push_back(detected);
            std::printf("  run %d: found=%d  answer after %.1f ms  \"Detected\" after %.1f ms%s  (+%.1f ms over the "
                        "fixed waits)\n",
                        i + 1, r.Found, r.ToFound, detected, r.ToDetected >= 0 ? "" : " (answer + 500 ms; no catalogue text)",
                        detected - fixedWaits);
        }
        phone.terminate();
        phone.waitForFinished(3000);
    }
    std::printf("Silent port (open 2000 ms, wake-up 250 ms, three tries of 2000 ms, two 1000 ms pauses)\n");
    {
        QProcess phone;
        if (!StartPhone(phone, prefix, {"--silent"})) {
            std::fprintf(stderr, "bench-detect: kelvara-phone did not start\n");
            return 1;
        }
        for (int i = 0; i < reps; ++i) {
            Run r = Sweep(boxes, false);
            cpuShares.push_back(100.0 * r.Cpu / r.Wall);
            std::printf("  run %d: found=%d  wall %.0f ms  CPU %.1f ms  = %.3f%% of one core\n", i + 1, r.Found, r.Wall,
                        r.Cpu, 100.0 * r.Cpu / r.Wall);
        }
        phone.terminate();
        phone.waitForFinished(3000);
    }
    // Summary lines for tools/bench.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("detected_ms %.1f fixed_ms %.0f\n", median(detectedTimes), fixedWaits);
    std::printf("sweep_cpu_pct %.3f\n", median(cpuShares));
    std::printf("peak_mib %.1f\n", self.ru_maxrss / 1024.0);
    return 0;
}
