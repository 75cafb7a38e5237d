// Measures what the cooperative waits cost: the CPU time the process uses during Delay(2000) and
// WaitForData(2000) (no data arriving), and how far each runs past its nominal time. Prints each
// run and the medians. Targets: CPU under 1% of the wall time, median overshoot under 5 ms.
//
// Usage: bench-waits [runs]   (default 5). Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise, in a temporary KELVARA_PREFIX.

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "platform/Application.h"
#include "ui/Detect.h"

namespace {

double CpuMs()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Sample {
    double WallMs;
    double CpuMs;
};

template <typename Wait> Sample Measure(Wait wait)
{
    double cpu0 = CpuMs();
    auto t0 = std::chrono::steady_clock::now();
    wait();
    auto t1 = std::chrono::steady_clock::now();
    double cpu1 = CpuMs();
    return { std::chrono::duration<double, std::milli>(t1 - t0).count(), cpu1 - cpu0 };
}

bool Report(const char* name, int nominalMs, const std::vector<Sample>& samples)
{
    std::vector<double> overshoot, cpuShare;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        overshoot.push_back(s.WallMs - nominalMs);
        cpuShare.push_back(100.0 * s.CpuMs / s.WallMs);
        std::printf("%-18s run %zu: wall %8.2f ms  overshoot %6.2f ms  cpu %7.3f ms (%.3f%%)\n", name, i + 1, s.WallMs,
            overshoot.back(), s.CpuMs, cpuShare.back());
    }
    double medOver = Median(overshoot), medCpu = Median(cpuShare);
    bool ok = medOver < 5.0 && medCpu < 1.0 && *std::min_element(overshoot.begin(), overshoot.end()) >= 0.0;
    std::printf("%-18s median: overshoot %.2f ms, cpu %.3f%% of wall  [%s]\n\n", name, medOver, medCpu,
        ok ? "within target" : "OFF TARGET");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir prefix;
    ::setenv("KELVARA_PREFIX", prefix.path().toStdString().c_str(), 1);

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TApplication application;
    application.ExeName = prefix.path().toStdString() + "/kelvara-setup.run";
    application.CommandLine = "kelvara-setup.run";

    bool ok = true;
    {
        TfrmDetect w;
        constexpr int Nominal = 2000;
        std::vector<Sample> delay, data;
        for (int i = 0; i < runs; ++i)
            delay.push_back(Measure([&] { w.Delay(Nominal); }));
        ok = Report("Delay(2000)", Nominal, delay) && ok;
        w.FDataQuiet = false;
        w.FCancelRequested = false;
        for (int i = 0; i < runs; ++i)
            data.push_back(Measure([&] { w.WaitForData(Nominal); }));
        ok = Report("WaitForData(2000)", Nominal, data) && ok;
    }
    return ok ? 0 : 1;
}
