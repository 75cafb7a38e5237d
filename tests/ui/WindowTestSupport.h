#pragma once
// A window test: the machine's four COM ports all mapped to devices that do not exist, so no
// test ever reaches a real serial device, and helpers to show the window and let it scan.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>

#include "support/TestSupport.h"
#include "ui/Detect.h"

class WindowTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        QDir().mkpath(QString::fromStdString(Prefix() + "/dosdevices"));
        for (int n = 1; n <= 4; ++n)
            QFile::link(QString::fromStdString(Prefix() + "/absent-tty" + std::to_string(n)),
                QString::fromStdString(Prefix() + "/dosdevices/com" + std::to_string(n)));
    }

    // Shows the window and runs the event loop until the start-up scan has run.
    static void ShowAndScan(TfrmDetect& w)
    {
        w.show();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!w.FLaidOut && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
    }

    static void ProcessPending()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    static std::string Text(TfrmDetect& w, int id)
    {
        const char* t = w.GetMessageText(id);
        return t ? t : "";
    }
};
