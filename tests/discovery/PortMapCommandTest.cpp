// The port-map command, driven as a user would, and the window's port list that follows from it.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "support/PtyPorts.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

class PortMapCommandTest : public KelvaraTest {
protected:
    // Runs kelvara-ports in this test's prefix; returns its exit code, output in Out.
    int Ports(const QStringList& args)
    {
        // Runs the command with KELVARA_PREFIX pointing at this test's prefix, so it edits only
        // the test's own port map. Out holds standard output followed by standard error, so
        // messages from either stream can be searched.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVARA_PREFIX", QString::fromStdString(Prefix()));
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(BinDir() + "/kelvara-ports"), args);
        EXPECT_TRUE(p.waitForFinished(10000));
        Out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
        return p.exitCode();
    }
    std::string Out;
};

TEST_F(PortMapCommandTest, MappedPseudoTerminalIsListedAsCom2)
{
    Pty pty;
    ASSERT_FALSE(pty.Slave.empty());
    // The other three ports are switched off first, so COM2 is the only port the window can list.
    for (const char* port : {"COM1", "COM3", "COM4"})
        ASSERT_EQ(Ports({"off", port}), 0) << Out;
    ASSERT_EQ(Ports({"map", "COM2", QString::fromStdString(pty.Slave)}), 0) << Out;

    TfrmDetect w;
    // The list starts with a stale entry to show that ListPorts replaces its content rather than
    // appending to it.
    TStringList list{"stale"};
    w.ListPorts(&list);
    EXPECT_EQ(list, TStringList{"COM2"});

    // The listing of the map shows both kinds of entry.
    ASSERT_EQ(Ports({"list"}), 0);
    EXPECT_NE(Out.find("COM2 -> " + pty.Slave), std::string::npos) << Out;
    EXPECT_NE(Out.find("COM3 -> (absent)"), std::string::npos) << Out;
}

TEST_F(PortMapCommandTest, RefusesBadPortsAndDevices)
{
    struct Case {
        const char* Why;
        QStringList Args;
    };
    const Case cases[] = {
        {"COM5 is outside the map", {"map", "COM5", "/dev/null"}},
        {"not a port name", {"off", "LPT1"}},
        {"device does not exist", {"map", "COM2", "/nonexistent/tty"}},
        {"a regular file is no device", {"map", "COM2", "/etc/hostname"}},
        {"missing device argument", {"map", "COM2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        EXPECT_NE(Ports(c.Args), 0) << Out;
    }
    // After every refusal, no com2 link exists under dosdevices, so a refused map leaves no
    // partial entry behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Prefix() + "/dosdevices/com2")));
}
