#include <QString>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/SerialDevice.h"
#include "ui/Detect.h"

// Upper-casing is Unicode's, on the UTF-8 text; only the fourth character decides the number,
// so "COM12" is port 1 and "COM1:" is port 1 too.
int TfrmDetect::ParsePortNumber(const std::string& text)
{
    QString original = QString::fromStdString(text);
    if (!original.toUpper().startsWith(QLatin1String("COM")) || original.size() <= 3)
        return 0;
    QChar c = original.at(3);
    return c >= QLatin1Char('1') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
}

void TfrmDetect::ListPorts(TStringList* list)
{
    if (!list)
        return;
    list->clear();
    for (int n = 1; n <= 4; ++n) {
        std::string name = "COM" + std::to_string(n);
        if (PortExists(name))
            list->push_back(name);
    }
}

// A port exists when its device can be opened for exclusive use now, by the same means the
// serial link uses, so a port accepted here can be opened next. The device is closed again at
// once and nothing is sent.
bool TfrmDetect::PortExists(const std::string& name)
{
    int n = ParsePortNumber(name);
    if (n == 0 || name != "COM" + std::to_string(n))
        return false;
    int fd = OpenSerialDeviceExclusive(PortDevicePath(n), nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool TfrmDetect::PortNumberExists(int n)
{
    return PortExists("COM" + std::to_string(n));
}
