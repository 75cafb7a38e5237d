// The frame matching on the receive ring. The input is the read index, the write index and the
// bytes that wait in the ring from the read index on (the rest of the ring holds the fill byte
// 0xAA, as after a probe starts). ProcessFrames must end with both indices in the ring, fewer
// than a frame's bytes left unless the phone was found, and must act as a plain scan of the same
// bytes does: a toggle frame flips RTS, a ready frame is answered with the confirm frame and ends
// the matching, any other byte is stepped over.

#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "detection/Frames.h"

namespace {

struct Expected {
    bool Found = false;
    int Consumed = 0;
    int Toggles = 0;
};

Expected Scan(const std::vector<uint8_t>& bytes)
{
    Expected e;
    auto at = [&](size_t pos, const TFrame& frame) { return std::memcmp(bytes.data() + pos, frame, FrameLength) == 0; };
    size_t pos = 0;
    while (!e.Found && bytes.size() - pos >= size_t(FrameLength)) {
        if (at(pos, ToggleFrame)) {
            ++e.Toggles;
            pos += FrameLength;
        } else if (at(pos, ReadyFrame)) {
            e.Found = true;
            pos += FrameLength;
        } else {
            ++pos;
        }
    }
    e.Consumed = int(pos);
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    TfrmDetect& w = FuzzWindow();
    const int read = data[0];
    const int write = data[1];
    std::memset(w.FRxBuffer, 0xAA, sizeof w.FRxBuffer);
    for (size_t i = 2; i < size && i - 2 < 256; ++i)
        w.FRxBuffer[(read + int(i - 2)) & 0xFF] = data[i];
    w.FRxRead = read;
    w.FRxWrite = write;
    w.FPhoneFound = false;
    w.FCancelRequested = false;
    auto* port = new FuzzComPort();
    w.FComPort.reset(port);

    std::vector<uint8_t> waiting;
    for (int i = read; i != write; i = (i + 1) & 0xFF)
        waiting.push_back(w.FRxBuffer[i]);
    const Expected expected = Scan(waiting);

    w.ProcessFrames();

    FUZZ_CHECK(w.FRxRead >= 0 && w.FRxRead <= 255, "the read index stays in the ring");
    FUZZ_CHECK(w.FRxWrite == write, "matching never moves the write index");
    FUZZ_CHECK(w.RxCount() >= 0 && w.RxCount() <= 255, "the count of waiting bytes stays in the ring");
    FUZZ_CHECK(w.FPhoneFound || w.RxCount() < FrameLength, "unless the phone is found, less than a frame is left");
    FUZZ_CHECK(w.FPhoneFound == expected.Found, "the phone is found exactly when a ready frame waits");
    FUZZ_CHECK(w.FRxRead == ((read + expected.Consumed) & 0xFF), "matching consumes what a plain scan consumes");
    FUZZ_CHECK(port->RtsChanges == expected.Toggles, "every toggle frame flips RTS once");
    FUZZ_CHECK(port->Sent == (expected.Found ? FrameLength : 0), "a ready frame is answered by one confirm frame");
    w.FComPort.reset();
    return 0;
}
