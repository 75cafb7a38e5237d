// kelvara-demo FOLDER [utility options]
//
// Plays a newcomer's session on the real window: the start-up scan, Detect (confirmed), the sweep
// until the phone answers, Install (which runs DrvInst.exe beside the utility and closes the
// window), then a second start that reports the driver as installed. Each change of the status
// line or of the buttons, and each message box, is saved as a numbered PNG in FOLDER.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "ui/Detect.h"

namespace {

QString Slug(const std::string& text)
{
    QString s;
    for (QChar c : QString::fromStdString(text).toLower()) {
        if (c.isLetterOrNumber())
            s += c;
        else if (!s.endsWith('-'))
            s += '-';
        if (s.size() >= 40)
            break;
    }
    while (s.endsWith('-'))
        s.chop(1);
    return s.isEmpty() ? QStringLiteral("window") : s;
}

class Recorder {
public:
    explicit Recorder(QString folder) : FFolder(std::move(folder)) {}

    void Save(const QPixmap& picture, const std::string& what)
    {
        QString name = QStringLiteral("%1/%2-%3.png").arg(FFolder).arg(++FCount, 2, 10, QChar('0')).arg(Slug(what));
        picture.save(name);
        std::printf("  %s\n", qPrintable(QFileInfo(name).fileName()));
        std::fflush(stdout);
    }

    void SaveWindow(TfrmDetect& w, const std::string& what) { Save(w.grab(), what); }

private:
    QString FFolder;
    int FCount = 0;
};

// Boxes as the user sees them: shown over the window, photographed, answered with OK.
class PhotographedBoxes : public MessageBoxService {
public:
    explicit PhotographedBoxes(Recorder& r) : FRecorder(r) {}
    BoxResult Show(QWidget* owner, const std::string& text, const std::string& caption, BoxButtons buttons,
                   BoxIcon icon) override
    {
        QMessageBox box(owner ? owner : frmDetect);
        ConfigureMessageBox(box, text, caption, buttons, icon);
        box.show();
        QEventLoop settle;
        QTimer::singleShot(400, &settle, &QEventLoop::quit);
        settle.exec();
        QScreen* screen = QGuiApplication::primaryScreen();
        FRecorder.Save(screen ? screen->grabWindow(0) : box.grab(), "box " + caption);
        return BoxResult::Ok;
    }

private:
    Recorder& FRecorder;
};

// Watches the window and plays the user: photographs every visible change and presses the next
// button once the window is ready for it.
class Autopilot : public QObject {
public:
    Autopilot(Recorder& r, int phase) : FRecorder(r), FPhase(phase)
    {
        connect(&FWatch, &QTimer::timeout, this, [this] { Look(); });
        FWatch.start(40);
    }

private:
    std::string StateOf(TfrmDetect& w)
    {
        std::string s = w.StatusBar1->SimpleText();
        for (QPushButton* b : {w.btnCancel, w.btnDetect, w.btnInstall, w.btnUninstall, w.btnClose})
            s += b && b->isEnabled() ? '1' : '0';
        s += std::to_string(w.rgComPorts->ItemIndex());
        return s;
    }

    void Look()
    {
        TfrmDetect* w = frmDetect;
        if (!w || !w->FLaidOut || !w->isVisible())
            return;
        std::string state = StateOf(*w);
        if (state != FLastState) {
            FLastState = state;
            std::string status = w->StatusBar1->SimpleText();
            FRecorder.SaveWindow(*w, status.empty() ? "ready" : status);
        }
        if (FActing)
            return;
        // Each press runs in a timer of its own: the sweep and the setup run wait inside it, and
        // this watch must go on photographing meanwhile.
        QPushButton* next = nullptr;
        if (FPhase == 1 && !FDetected && w->btnDetect->isEnabled()) {
            next = w->btnDetect;
            FDetected = true;
        } else if (FPhase == 1 && FDetected && w->btnInstall->isEnabled()) {
            next = w->btnInstall;
        } else if (FPhase == 2 && w->btnClose->isEnabled()) {
            next = w->btnClose;
        }
        if (next) {
            FActing = true;
            QTimer::singleShot(600, this, [this, next] {
                next->click();
                FActing = false;
            });
        }
    }

    Recorder& FRecorder;
    int FPhase;
    QTimer FWatch;
    std::string FLastState;
    bool FDetected = false;
    bool FActing = false;
};

std::string UtilityPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("kelvara-setup.run").toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvara-demo FOLDER [utility options]\n");
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[1]);
    std::vector<std::string> options(argv + 2, argv + argc);
    int toolkitArgc = 1;
    QApplication toolkit(toolkitArgc, argv);
    QDir().mkpath(folder);
    Recorder recorder(folder);
    PhotographedBoxes boxes(recorder);

    int code = 0;
    for (int phase = 1; phase <= 2 && code == 0; ++phase) {
        std::printf(phase == 1 ? "Detect and install:\n" : "Started again:\n");
        TApplication application;
        application.Boxes = &boxes;
        application.ExeName = UtilityPath();
        application.CommandLine = BuildCommandLine(application.ExeName, options);
        Autopilot pilot(recorder, phase);
        code = StartApplication(application);
    }
    return code;
}
