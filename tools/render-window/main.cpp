// kelvara-render FOLDER: draws the window as the user sees it after start-up, in English, French
// and German, in the Ready state and in the Installed state, into PNG files in FOLDER:
//   window-L0.png, window-L0-installed.png, window-L1.png, ... window-L2-installed.png
// and window-L0-busy.png, the look while a detection sweep runs (the animation playing).
// Runs on the offscreen platform; needs no display. The machine it shows is a temporary one with
// COM1 and COM2 listed, so no real device or registry is touched.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Application.h"
#include "platform/Controls.h"
#include "ui/Detect.h"

namespace {

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The window after its start-up scan, with the ports this pretend machine has.
void ShowReady(TfrmDetect& w)
{
    w.show();
    while (!w.FLaidOut)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    w.rgComPorts->Clear();
    w.FPortList->assign({ "COM1", "COM2" });
    for (const std::string& p : *w.FPortList)
        w.rgComPorts->Add(p);
    w.ArrangeControls();
    Settle();
}

// The Installed state as the start-up scan leaves it when the device is on COM2.
void MakeInstalled(TfrmDetect& w)
{
    w.FInstalledName = w.FDeviceName;
    w.FInstalledPort = 2;
    w.ComposeMessageTextNumber(msgAlreadyInstalled, w.FInstalledName, w.FInstalledPort);
    w.SetStatus(w.FMessage);
    w.btnUninstall->setEnabled(true);
    w.btnInstall->setEnabled(false);
    w.EnableSelection(false);
    w.rgComPorts->SetItemIndex(1);
    w.ArrangeControls();
    Settle();
}

// The look while a detection sweep runs: the animation plays, only Cancel is available.
void MakeBusy(TfrmDetect& w)
{
    w.EnableSelection(false);
    w.btnInstall->setEnabled(false);
    w.btnClose->setEnabled(false);
    w.btnCancel->setEnabled(true);
    w.Animate1->show();
    w.Animate1->SetActive(true);
    w.ComposeMessageNumber(msgCheckingPort, 1);
    w.SetStatus(w.FMessage);
    Settle();
}

bool Save(TfrmDetect& w, const QString& file)
{
    if (!w.grab().save(file, "PNG")) {
        std::fprintf(stderr, "kelvara-render: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s  %dx%d\n", qPrintable(file), w.width(), w.height());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvara-render FOLDER\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir machine;
    if (!machine.isValid())
        return 1;
    // A machine of its own: the four COM ports point to devices that do not exist.
    ::setenv("KELVARA_PREFIX", machine.path().toLocal8Bit().constData(), 1);
    QDir().mkpath(machine.filePath("dosdevices"));
    for (int n = 1; n <= 4; ++n)
        QFile::link(
            machine.filePath("absent" + QString::number(n)), machine.filePath("dosdevices/com" + QString::number(n)));

    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "kelvara-render: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (int language = 0; language <= 2; ++language) {
        for (bool installed : { false, true }) {
            TApplication application;
            application.ExeName = QCoreApplication::applicationFilePath().toStdString();
            application.CommandLine = application.ExeName + " /L" + std::to_string(language);
            TfrmDetect w;
            ShowReady(w);
            if (installed)
                MakeInstalled(w);
            const QString name = QStringLiteral("window-L%1%2.png").arg(language).arg(installed ? "-installed" : "");
            ok = Save(w, out.filePath(name)) && ok;
            w.hide();
        }
    }
    {
        TApplication application;
        application.ExeName = QCoreApplication::applicationFilePath().toStdString();
        application.CommandLine = application.ExeName;
        TfrmDetect w;
        ShowReady(w);
        MakeBusy(w);
        ok = Save(w, out.filePath(QStringLiteral("window-L0-busy.png"))) && ok;
        w.Animate1->SetActive(false);
        w.hide();
    }
    return ok ? 0 : 1;
}
