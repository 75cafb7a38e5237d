#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SerialDevice.h"
#include "support/PtyPorts.h"
#include "support/TestSupport.h"
#include "ui/Detect.h"

namespace {

// Another program holding a device: a child that opens it and keeps an exclusive flock on it
// until the test ends.
class Holder {
public:
    explicit Holder(const std::string& device)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        FHolding = ok == '1';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~Holder()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    bool Holding() const { return FHolding; }

private:
    pid_t FPid = -1;
    bool FHolding = false;
};

} // namespace

class PortsTest : public KelvaraTest {
protected:
    void SetUp() override
    {
        KelvaraTest::SetUp();
        ::mkdir((Prefix() + "/dosdevices").c_str(), 0755);
        for (int n = 1; n <= 5; ++n)
            Map(n, Prefix() + "/nowhere"); // every port is mapped: the machine's own devices stay untouched
    }
    void Map(int n, const std::string& device)
    {
        std::string link = Prefix() + "/dosdevices/com" + std::to_string(n);
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
    }
};

TEST_F(PortsTest, ParsePortNumber)
{
    struct Case {
        const char* Text;
        int Number;
    } cases[] = {
        { "COM1", 1 }, { "com4", 4 }, { "Com2", 2 }, { "COM9", 9 }, { "COM12", 1 }, // only the fourth character counts
        { "COM1:", 1 }, { "cOm3 (USB)", 3 }, { "COM0", 0 }, // zero is no port
        { "COMX", 0 }, { "COM", 0 }, // too short
        { "", 0 }, { " COM1", 0 }, // must begin with COM
        { "XCOM1", 0 }, { "CO M1", 0 }, { "COM\xC2\xB9", 0 }, // a superscript one is not a digit 1 to 9
    };
    TfrmDetect w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(w.ParsePortNumber(c.Text), c.Number);
    }
}

TEST_F(PortsTest, ListsPortsThatCanBeOpenedExclusively)
{
    TfrmDetect w;
    TStringList list { "COM1" };
    w.ListPorts(&list);
    EXPECT_TRUE(list.empty()); // nothing openable: the earlier content is gone too

    Pty a, b, held;
    ASSERT_FALSE(a.Slave.empty());
    ASSERT_FALSE(b.Slave.empty());
    ASSERT_FALSE(held.Slave.empty());
    Map(2, a.Slave);
    Map(3, held.Slave);
    Map(4, b.Slave);
    Holder holder(held.Slave);
    ASSERT_TRUE(holder.Holding());

    list = { "COM9", "stale" };
    w.ListPorts(&list);
    EXPECT_EQ(list, (TStringList { "COM2", "COM4" }));
    w.ListPorts(nullptr); // no list: nothing to do

    // A port accepted is closed again: the next caller gets it exclusively.
    EXPECT_TRUE(w.PortNumberExists(2));
    DeviceOpenError error;
    int fd = OpenSerialDeviceExclusive(a.Slave, &error);
    EXPECT_GE(fd, 0) << error.Reason;
    // ... and while someone has it, it is absent.
    EXPECT_FALSE(w.PortExists("COM2"));
    ::close(fd);
    EXPECT_TRUE(w.PortExists("COM2"));

    struct Case {
        const char* Name;
        bool Exists;
    } names[] = {
        { "COM4", true },
        { "COM3", false }, // held by another program
        { "COM1", false }, // link pointing nowhere
        { "COM5", false },
        { "com4", false }, // only the names the system builds
        { "COM4:", false },
        { "COM04", false },
        { "COM", false },
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(w.PortExists(c.Name), c.Exists);
    }
    for (int n : { 0, -1, 12, 42 })
        EXPECT_FALSE(w.PortNumberExists(n)) << n;
}
