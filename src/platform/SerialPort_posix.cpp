// The serial port component on a tty: termios for the line, a QSocketNotifier for received
// bytes, a short poll timer while output is queued, and the log and trace kept in memory.
//
// States: closed, open, and vanished (the device went away while open: the descriptor is still
// held, every operation raises the same error until the port is closed). The loss is noticed by
// the read notifier, recorded once in the log, and the notifier is switched off so that a hung-up
// line cannot busy-loop the event loop.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"
#include "platform/SerialDevice.h"
#include "platform/SerialPort.h"

namespace {

// Cap on bytes held in FIn; when ReadInput reaches it, the read notifier is switched off until a
// reader makes room.
constexpr size_t InBufferSize = 4096;
// PutBlock refuses a whole block that would take the queued output past this, queuing none of it.
constexpr size_t OutBufferSize = 4096;
// Interval of the poll timer that runs only while output is queued here or in the driver.
constexpr int OutputPollMs = 2;

using Clock = std::chrono::system_clock;

// Local time with milliseconds appended, for example "14:03:07.045", with the date in front when
// withDate is set.
std::string ClockText(Clock::time_point t, bool withDate)
{
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, withDate ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms));
    return out;
}

// Only these rates map to termios constants; any other Baud returns false, and OpenDevice then
// closes the device and raises.
bool BaudConstant(int baud, speed_t* speed)
{
    switch (baud) {
    case 1200: *speed = B1200; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
    case 230400: *speed = B230400; return true;
    default: return false;
    }
}

// Used by LineText: 19200 baud, 8 data bits, pNone and 1 stop bit give "19200 8N1".
char ParityLetter(TParity p)
{
    switch (p) {
    case TParity::pNone: return 'N';
    case TParity::pOdd: return 'O';
    case TParity::pEven: return 'E';
    case TParity::pMark: return 'M';
    case TParity::pSpace: return 'S';
    }
    return '?';
}

// A device that is gone: the line hung up, the driver reports an I/O error or the device node
// no longer leads anywhere. EAGAIN and EINTR are never among these.
bool DeviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE; }

// Modem-control ioctls that the device does not offer (a pseudo-terminal).
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }

class TDeviceComPort final : public TApdComPort {
public:
    // FAlive is cleared first so that a Deliver whose handler destroys this port returns without
    // touching members.
    ~TDeviceComPort() override
    {
        *FAlive = false;
        CloseDevice();  // an open component closes its port when disposed of
    }

    // Opening an open port and closing a closed one both do nothing.
    void SetOpen(bool open) override { open ? OpenDevice() : CloseRequested(); }
    // A vanished port still counts as open until it is closed, so the caller goes through
    // SetOpen(false) and gets the loss reported.
    bool Open() const override { return FState != State::Closed; }

    // Drops both the bytes held here and those still in the driver, then re-enables reading that a
    // full buffer may have stopped.
    void FlushInBuffer() override
    {
        RaiseIfVanished();
        FIn.clear();
        if (FFd >= 0)
            ::tcflush(FFd, TCIFLUSH);
        ResumeReading();
    }

    // Does not raise when vanished, so bytes received before the loss can still be read.
    bool CharReady() override { return !FIn.empty(); }

    uint8_t GetChar() override
    {
        // Only an empty buffer raises the vanish error; buffered bytes come out first.
        if (FIn.empty()) {
            RaiseIfVanished();
            throw EAPDException("No received character is waiting on " + PortName());
        }
        uint8_t c = FIn.front();
        FIn.pop_front();
        // Taking a byte may make room below InBufferSize, which lets the notifier resume.
        ResumeReading();
        return c;
    }

    void PutBlock(const uint8_t* data, int size) override
    {
        // The vanish check comes before the open check so a lost device reports its own message
        // rather than "not open".
        RaiseIfVanished();
        if (FState != State::Open)
            throw EAPDException("Cannot send on " + PortName() + ": the port is not open");
        if (size <= 0)
            return;
        // With 4000 bytes queued, a 200-byte block gives 4200 > 4096 and is refused whole, leaving
        // the queue as it was.
        if (FOut.size() + static_cast<size_t>(size) > OutBufferSize) {
            AddLog("output buffer full: " + std::to_string(size) + " bytes refused");
            throw EAPDException("The output buffer of " + PortName() + " is full");
        }
        AddTrace(true, data, size);
        FOut.insert(FOut.end(), data, data + size);
        // Sends what the driver takes at once; WriteOut may find the device gone, hence the second
        // vanish check before the poll timer is started for the rest.
        WriteOut();
        RaiseIfVanished();
        WatchOutput();
    }

    int OutBuffUsed() override
    {
        RaiseIfVanished();
        if (FState != State::Open)
            return 0;
        WriteOut();
        RaiseIfVanished();
        // Counts bytes still queued here plus those the driver has not yet sent, so 0 means the
        // line really drained; each call also pushes output and keeps the poll timer running.
        int used = static_cast<int>(FOut.size()) + KernelOutQueue();
        if (used > 0)
            WatchOutput();
        return used;
    }

    bool RTS() const override { return FRts; }

    void SetRTS(bool on) override
    {
        RaiseIfVanished();
        // Without modem-control lines, RTS is only remembered in FRts and reported in the log.
        if (FState == State::Open && FModemLines) {
            int bits = TIOCM_RTS;
            if (::ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
                int err = errno;
                // A device without modem lines switches the port to keeping RTS itself until the
                // next open resets FModemLines.
                if (NoModemLines(err)) {
                    FModemLines = false;
                    AddLog("the device has no modem-control lines; RTS is kept by the port");
                } else if (DeviceGone(err)) {
                    // Vanish records the loss, and the raise that follows reports it to this
                    // caller.
                    Vanish(err);
                    RaiseIfVanished();
                } else {
                    throw EAPDException("Cannot switch RTS on " + PortName() + ": " + std::strerror(err));
                }
            }
        }
        FRts = on;
        AddLog(std::string("RTS ") + (on ? "on" : "off") + (FModemLines ? "" : " (kept by the port)"));
    }

    void SetLogging(TTraceLogState state) override
    {
        switch (state) {
        case TTraceLogState::tlOn:
            // Starting from off, dump or append begins a fresh log; resuming from pause keeps what
            // was recorded.
            if (FLogging != TTraceLogState::tlOn && FLogging != TTraceLogState::tlPause)
                StartLog();
            FLogging = TTraceLogState::tlOn;
            break;
        case TTraceLogState::tlPause:
            if (FLogging == TTraceLogState::tlOn)
                FLogging = TTraceLogState::tlPause;
            break;
        // Clears the recorded lines without changing whether logging runs.
        case TTraceLogState::tlClear:
            FLogLines.clear();
            FLogBytes = 0;
            FLogDropped = 0;
            break;
        case TTraceLogState::tlOff:
            FLogging = TTraceLogState::tlOff;
            FLogLines.clear();
            FLogBytes = 0;
            break;
        case TTraceLogState::tlAppend:
        case TTraceLogState::tlDump:
            if (FLogging == TTraceLogState::tlOff)
                break;  // nothing recorded
            // Logging is set to off before the file is written, so a raised write error still
            // leaves it stopped.
            FLogging = TTraceLogState::tlOff;
            // tlAppend adds to the file and tlDump replaces it, as WriteRecording's open mode
            // shows.
            WriteRecording(LogName, LogText(), state == TTraceLogState::tlAppend, "log");
            break;
        }
    }
    TTraceLogState Logging() const override { return FLogging; }

    void SetTracing(TTraceLogState state) override
    {
        switch (state) {
        case TTraceLogState::tlOn:
            // A new trace clears earlier characters and restarts the time shown in the trace
            // header; resuming from pause keeps them.
            if (FTracing != TTraceLogState::tlOn && FTracing != TTraceLogState::tlPause) {
                FTrace.clear();
                FTraceDropped = 0;
                FTraceStart = Clock::now();
            }
            FTracing = TTraceLogState::tlOn;
            break;
        case TTraceLogState::tlPause:
            if (FTracing == TTraceLogState::tlOn)
                FTracing = TTraceLogState::tlPause;
            break;
        case TTraceLogState::tlClear:
            FTrace.clear();
            FTraceDropped = 0;
            break;
        case TTraceLogState::tlOff:
            FTracing = TTraceLogState::tlOff;
            FTrace.clear();
            break;
        case TTraceLogState::tlAppend:
        case TTraceLogState::tlDump:
            if (FTracing == TTraceLogState::tlOff)
                break;
            FTracing = TTraceLogState::tlOff;
            WriteRecording(TraceName, TraceText(), state == TTraceLogState::tlAppend, "trace");
            break;
        }
    }
    TTraceLogState Tracing() const override { return FTracing; }

private:
    // Closed, Open and Vanished as the file's header describes; Open() treats Vanished as open.
    enum class State { Closed, Open, Vanished };
    // One traced character with its arrival or send time and direction.
    struct TraceChar {
        Clock::time_point Time;
        bool Sent;
        uint8_t Byte;
    };

    // For example "COM3 (/dev/ttyUSB0)"; FPath is empty until the port has been opened once.
    std::string PortName() const { return "COM" + std::to_string(ComNumber) + " (" + FPath + ")"; }

    std::string LineText() const
    {
        return std::to_string(Baud) + " " + std::to_string(DataBits) + ParityLetter(Parity) + std::to_string(StopBits);
    }

    // Steps run in order: resolve the device from the port map, open it exclusively, set the line,
    // raise DTR and RTS, then create the notifier and the timer. Before FFd is set, each failure
    // closes the local descriptor and raises.
    void OpenDevice()
    {
        if (FState != State::Closed)
            return;
        // FPath is set before the open so error messages built by PortName name the device tried.
        FPath = PortDevicePath(ComNumber);
        std::string port = "COM" + std::to_string(ComNumber);
        DeviceOpenError error;
        int fd = OpenSerialDeviceExclusive(FPath, &error);
        if (fd < 0)
            throw EAPDException(DescribeDeviceError(port, FPath, error));
        // errno is captured before close, which could overwrite it.
        auto fail = [&](const std::string& what) {
            int err = errno;
            ::close(fd);
            throw EAPDException("Cannot " + what + " " + PortName() + ": " + std::strerror(err));
        };
        // Other programs (without root) cannot open the device while it is ours.
        ::ioctl(fd, TIOCEXCL);

        speed_t speed;
        // The rate is checked after opening so device errors take precedence; the descriptor is
        // closed before raising.
        if (!BaudConstant(Baud, &speed)) {
            ::close(fd);
            throw EAPDException("The bit rate " + std::to_string(Baud) + " is not supported by " + PortName());
        }
        termios t{};
        if (::tcgetattr(fd, &t) != 0)
            fail("read the line settings of");
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        // Size, parity, stop-bit and hardware flow bits are cleared before being set from the
        // settings; CRTSCTS stays off, which is the "no flow control" StartLog reports.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
        // Any DataBits other than 5, 6 or 7 gives 8 bits.
        switch (DataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
        }
        switch (Parity) {
        case TParity::pNone: break;
        case TParity::pOdd: t.c_cflag |= PARENB | PARODD; break;
        case TParity::pEven: t.c_cflag |= PARENB; break;
        // With CMSPAR the parity bit is fixed: PARODD makes it mark (1), its absence makes it
        // space (0).
        case TParity::pMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case TParity::pSpace: t.c_cflag |= PARENB | CMSPAR; break;
        }
        // Any StopBits other than 2 gives one stop bit.
        if (StopBits == 2)
            t.c_cflag |= CSTOPB;
        // CLOCAL makes the line ignore the modem status lines, and CREAD switches the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        // Software flow control is off, so XON and XOFF bytes pass through as data.
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        // VMIN and VTIME of 0 make read return at once with whatever has arrived, matching the
        // non-blocking descriptor ReadInput relies on.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &t) != 0)
            fail("apply the line settings to");

        FFd = fd;
        FModemLines = true;
        // A pseudo-terminal refuses these ioctls; that is tolerated, and RTS is then kept by the
        // port.
        int bits = TIOCM_DTR | TIOCM_RTS;
        if (::ioctl(fd, TIOCMBIS, &bits) != 0) {
            if (!NoModemLines(errno))
                fail("assert DTR and RTS on");
            FModemLines = false;
        }
        FRts = true;
        FIn.clear();
        FOut.clear();
        FVanishMessage.clear();
        FState = State::Open;

        // Each open gets a new session token; deliveries posted in an earlier session hold a weak
        // reference to the old one and so do nothing.
        FSession = std::make_shared<bool>(true);
        // One parent object owns the notifier and the timer so closing can hand both to
        // deleteLater together.
        FContext = new QObject();
        FReadNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, FContext);
        QObject::connect(FReadNotifier, &QSocketNotifier::activated, FContext, [this] { ReadInput(); });
        FPollTimer = new QTimer(FContext);
        FPollTimer->setTimerType(Qt::PreciseTimer);
        FPollTimer->setInterval(OutputPollMs);
        // The timer is only connected here; WatchOutput starts it once output is queued.
        QObject::connect(FPollTimer, &QTimer::timeout, FContext, [this] { PollOutput(); });
    }

    void CloseRequested()
    {
        if (FState == State::Closed)
            return;
        // State and message are taken before CloseDevice resets the state, so a vanished port is
        // closed first and the loss is raised afterwards.
        bool vanished = FState == State::Vanished;
        std::string message = FVanishMessage;
        AddLog("closed");
        CloseDevice();
        if (vanished)
            throw EAPDException(message);
    }

    // Also run by the destructor. With no context and no descriptor it only empties the buffers
    // and sets the state to closed.
    void CloseDevice()
    {
        // The notifier and the poll timer may be the very senders running now: switch them off and
        // let the event loop dispose of them. Deliveries still queued see the session gone.
        FSession.reset();
        if (FContext) {
            FReadNotifier->setEnabled(false);
            FPollTimer->stop();
            // Disconnecting stops any further slot calls into this object while deletion waits in
            // the event loop.
            QObject::disconnect(FReadNotifier, nullptr, nullptr, nullptr);
            QObject::disconnect(FPollTimer, nullptr, nullptr, nullptr);
            FContext->deleteLater();
            FContext = nullptr;
        }
        FReadNotifier = nullptr;
        FPollTimer = nullptr;
        // Cleared so the next session can post its first delivery.
        FDeliveryPosted = false;
        // The TIOCNXCL step releases exclusive mode before the descriptor is closed.
        if (FFd >= 0) {
            // Unsent output is dropped, so the close cannot wait for a line that no longer drains.
            ::tcflush(FFd, TCIOFLUSH);
            ::ioctl(FFd, TIOCNXCL);
            ::close(FFd);
            FFd = -1;
        }
        FIn.clear();
        FOut.clear();
        FState = State::Closed;
    }

    void Vanish(int err)
    {
        // Only an open port can vanish, so the loss is recorded and logged once.
        if (FState != State::Open)
            return;
        FState = State::Vanished;
        FVanishMessage = "The device " + PortName() + " has gone away (" +
                         (err ? std::string(std::strerror(err)) : std::string("the line hung up")) +
                         "). Check the cable and the phone";
        AddLog("device lost: " + FVanishMessage);
        // The notifier is switched off because a hung-up line stays readable and would otherwise
        // fire again and again.
        if (FReadNotifier)
            FReadNotifier->setEnabled(false);
        if (FPollTimer)
            FPollTimer->stop();
        // Unsent output is dropped, while FIn is kept so that GetChar can still return bytes
        // received before the loss.
        FOut.clear();
    }

    void RaiseIfVanished() const
    {
        if (FState == State::Vanished)
            throw EAPDException(FVanishMessage);
    }

    void ResumeReading()
    {
        // Re-enables only a notifier that is off while the port is open and the buffer has room,
        // so a vanished port stays silent.
        if (FState == State::Open && FReadNotifier && !FReadNotifier->isEnabled() && FIn.size() < InBufferSize)
            FReadNotifier->setEnabled(true);
    }

    void ReadInput()
    {
        if (FState != State::Open)
            return;
        // first tells a read of 0 on the first attempt (the line hung up) from a read of 0 after
        // data (input drained).
        bool first = true;
        size_t before = FIn.size();
        while (FIn.size() < InBufferSize) {
            uint8_t buf[512];
            // Chunks are limited to the remaining room: with 3900 bytes held, room is min(512,
            // 196) = 196.
            size_t room = std::min(sizeof buf, InBufferSize - FIn.size());
            ssize_t n = ::read(FFd, buf, room);
            if (n > 0) {
                FIn.insert(FIn.end(), buf, buf + n);
                AddTrace(false, buf, static_cast<int>(n));
                first = false;
                continue;
            }
            if (n == 0) {
                // Readable but end of file: the other side hung up.
                if (first)
                    Vanish(0);
                break;
            }
            // An interrupted read is retried; EAGAIN ends the pass normally, and any other error
            // marks the device gone.
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Vanish(errno);
            break;
        }
        // A full input buffer leaves the rest in the kernel until the reader makes room.
        if (FState == State::Open && FIn.size() >= InBufferSize && FReadNotifier)
            FReadNotifier->setEnabled(false);
        // Only new bytes trigger a notification; during a running handler the arrival is only
        // flagged, and Deliver re-posts once the handler has returned.
        if (FIn.size() > before) {
            if (FDelivering)
                FArrivedDuringDelivery = true;
            else
                PostDelivery();
        }
    }

    // The notification runs from the event loop, never inside another one: bytes that arrive
    // while the handler runs are announced once it has returned.
    void PostDelivery()
    {
        // At most one delivery is pending at a time; a null context means the port is closed.
        if (FDeliveryPosted || !FContext)
            return;
        FDeliveryPosted = true;
        std::weak_ptr<bool> session = FSession;
        QTimer::singleShot(0, FContext, [this, session] {
            if (!session.expired())
                Deliver();
        });
    }

    void Deliver()
    {
        // Cleared first so that bytes read during the handler can post the next delivery.
        FDeliveryPosted = false;
        if (FIn.empty() || !OnTriggerAvail)
            return;
        // The handler may destroy this port; the local copy of FAlive keeps the flag readable so
        // no member is touched afterwards.
        std::shared_ptr<bool> alive = FAlive;
        FDelivering = true;
        FArrivedDuringDelivery = false;
        // Clamped to the range of the uint16_t parameter.
        uint16_t count = static_cast<uint16_t>(std::min<size_t>(FIn.size(), 0xFFFF));
        try {
            OnTriggerAvail(this, count);
        } catch (const std::exception& e) {
            if (*alive)
                AddLog(std::string("data-available handler failed: ") + e.what());
        }
        if (!*alive)
            return;
        FDelivering = false;
        // Bytes that arrived while the handler ran and are still unread get one more notification.
        if (FArrivedDuringDelivery && !FIn.empty())
            PostDelivery();
    }

    void WriteOut()
    {
        while (FState == State::Open && !FOut.empty()) {
            // A partial write removes only the bytes taken; on EAGAIN the rest stays for the poll
            // timer, and a write of 0 also stops the loop.
            ssize_t n = ::write(FFd, FOut.data(), FOut.size());
            if (n > 0) {
                FOut.erase(FOut.begin(), FOut.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                Vanish(errno);
            break;
        }
    }

    int KernelOutQueue() const
    {
        int queued = 0;
        // A failed TIOCOUTQ or a negative count reads as 0, so it cannot keep the poll timer
        // running by itself.
        if (FFd < 0 || ::ioctl(FFd, TIOCOUTQ, &queued) != 0)
            return 0;
        return queued > 0 ? queued : 0;
    }

    // While anything is queued the poll timer runs: a loop that waits for the output to drain
    // turns only on events, and draining raises none of its own.
    void WatchOutput()
    {
        // Starts the timer only when it is idle and something is still waiting here or in the
        // driver.
        if (FPollTimer && !FPollTimer->isActive() && (!FOut.empty() || KernelOutQueue() > 0))
            FPollTimer->start();
    }

    void PollOutput()
    {
        WriteOut();
        // The timer stops once the port is no longer open or everything, including the driver's
        // queue, has gone out.
        if (FState != State::Open || (FOut.empty() && KernelOutQueue() == 0)) {
            if (FPollTimer)
                FPollTimer->stop();
        }
    }

    // ---- Log and trace ----------------------------------------------------------------------

    void StartLog()
    {
        FLogLines.clear();
        FLogBytes = 0;
        FLogDropped = 0;
        // Logging is set on before the first AddLog so the header line is recorded; it states the
        // line settings, DTR and RTS.
        FLogging = TTraceLogState::tlOn;
        AddLog("log started: " + PortName() + " open at " + LineText() + ", no flow control, DTR on, RTS " +
               (FRts ? "on" : "off") + (FModemLines ? "" : "; no modem-control lines, RTS kept by the port"));
    }

    void AddLog(const std::string& event)
    {
        // Events while paused or off are not recorded.
        if (FLogging != TTraceLogState::tlOn)
            return;
        std::string line = ClockText(Clock::now(), false) + " " + event + "\n";
        FLogBytes += line.size();
        FLogLines.push_back(std::move(line));
        // Oldest lines are dropped until the total is within LogSize: with a limit of 100 and
        // lines of 60 and 50 bytes, the 60-byte line goes and FLogDropped becomes 1. A limit of 0
        // or less drops every line.
        size_t limit = LogSize > 0 ? static_cast<size_t>(LogSize) : 0;
        while (FLogBytes > limit && !FLogLines.empty()) {
            FLogBytes -= FLogLines.front().size();
            FLogLines.pop_front();
            ++FLogDropped;
        }
    }

    std::string LogText() const
    {
        std::string text = "--- Log of " + PortName() + " ---\n";
        // Notes how many events were dropped so a truncated log is recognisable.
        if (FLogDropped)
            text += "(" + std::to_string(FLogDropped) + " earlier events dropped: the log holds " +
                    std::to_string(LogSize) + " bytes)\n";
        for (const std::string& line : FLogLines)
            text += line;
        return text;
    }

    void AddTrace(bool sent, const uint8_t* data, int size)
    {
        if (FTracing != TTraceLogState::tlOn)
            return;
        auto now = Clock::now();
        size_t limit = TraceSize > 0 ? static_cast<size_t>(TraceSize) : 0;
        for (int i = 0; i < size; ++i) {
            // Every byte of one call shares one timestamp; beyond TraceSize the oldest go, so 4100
            // characters with a limit of 4096 drop the first 4.
            FTrace.push_back({now, sent, data[i]});
            if (FTrace.size() > limit) {
                FTrace.pop_front();
                ++FTraceDropped;
            }
        }
    }

    // One line per run of up to 16 characters in one direction within the same millisecond:
    // time, Tx (sent) or Rx (received), hex bytes, printable view.
    std::string TraceText() const
    {
        std::string text = "--- Trace of " + PortName() + " at " + LineText() + ", from " +
                           ClockText(FTraceStart, true) + " ---\n";
        if (FTraceDropped)
            text += "(" + std::to_string(FTraceDropped) + " earlier characters dropped: the trace holds " +
                    std::to_string(TraceSize) + " characters)\n";
        size_t i = 0;
        while (i < FTrace.size()) {
            const TraceChar& head = FTrace[i];
            auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(head.Time);
            std::string hex, shown;
            size_t j = i;
            // A run ends on a change of direction or millisecond, or after 16 characters.
            while (j < FTrace.size() && j - i < 16 && FTrace[j].Sent == head.Sent &&
                   std::chrono::time_point_cast<std::chrono::milliseconds>(FTrace[j].Time) == ms) {
                char b[4];
                std::snprintf(b, sizeof b, "%02X ", FTrace[j].Byte);
                hex += b;
                uint8_t c = FTrace[j].Byte;
                shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
                ++j;
            }
            // Padding to 48 columns (16 bytes × 3) aligns the printable view: bytes 41 54 0D are
            // shown as hex, then "AT.".
            hex.resize(48, ' ');
            text += ClockText(head.Time, false) + (head.Sent ? " Tx " : " Rx ") + hex + " " + shown + "\n";
            i = j;
        }
        return text;
    }

    void WriteRecording(const std::string& name, const std::string& text, bool append, const char* what)
    {
        // Without a file name nothing is written, and the call raises.
        if (name.empty())
            throw EAPDException(std::string("No file name is set for the serial ") + what);
        std::FILE* f = std::fopen(name.c_str(), append ? "ab" : "wb");
        int err = f ? 0 : errno;
        if (f) {
            if (std::fwrite(text.data(), 1, text.size(), f) != text.size())
                err = errno ? errno : EIO;
            if (std::fclose(f) != 0 && !err)
                err = errno;
        }
        if (err)
            throw EAPDException(std::string("Cannot write the serial ") + what + " file " + name + ": " +
                                std::strerror(err));
    }

    State FState = State::Closed;
    // -1 whenever no descriptor is held.
    int FFd = -1;
    std::string FPath;
    QObject* FContext = nullptr;               // parent of the notifier and the poll timer
    std::shared_ptr<bool> FSession;           // exists while the port is open
    QSocketNotifier* FReadNotifier = nullptr;
    QTimer* FPollTimer = nullptr;
    // Received bytes not yet read, at most InBufferSize.
    std::deque<uint8_t> FIn;
    // Output not yet accepted by the driver, at most OutBufferSize.
    std::vector<uint8_t> FOut;
    // The RTS state last set; without modem lines it is only recorded here.
    bool FRts = true;
    // False once the device has refused modem-control ioctls; reset to true on each open.
    bool FModemLines = true;
    // True while OnTriggerAvail runs, so ReadInput flags new bytes instead of posting.
    bool FDelivering = false;
    // True while a zero-delay delivery is waiting in the event loop.
    bool FDeliveryPosted = false;
    bool FArrivedDuringDelivery = false;
    // Set to false by the destructor; Deliver checks it after the handler returns.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    // The text raised by every operation while vanished.
    std::string FVanishMessage;

    TTraceLogState FLogging = TTraceLogState::tlOff;
    std::deque<std::string> FLogLines;
    // Sum of the sizes of FLogLines, kept within LogSize by AddLog.
    size_t FLogBytes = 0;
    size_t FLogDropped = 0;
    TTraceLogState FTracing = TTraceLogState::tlOff;
    std::deque<TraceChar> FTrace;
    size_t FTraceDropped = 0;
    // Time the current trace started, shown in the trace header.
    Clock::time_point FTraceStart{};
};

} // namespace

// Each call returns a closed port with default settings.
std::unique_ptr<TApdComPort> CreateDeviceComPort() { return std::make_unique<TDeviceComPort>(); }
