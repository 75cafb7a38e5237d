#include "app/Startup.h"

#include <QApplication>

#include "platform/Application.h"
#include "ui/Detect.h"

bool IsWindowsNT() { return false; }

// Placeholder until start-up lands.
int RunApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    application.ExeName = QCoreApplication::applicationFilePath().toStdString();
    auto* w = new TfrmDetect;
    frmDetect = w;
    w->show();
    app.exec();
    delete w;
    return 0;
}
