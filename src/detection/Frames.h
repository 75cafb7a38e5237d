#pragma once
// The four fixed 7-byte frames of the detection handshake.
//
// Every frame has the same structure:
//   byte 0  0x7E        start flag
//   byte 1  0x4B 'K'    protocol marker
//   byte 2  0x56 'V'    protocol marker
//   byte 3  type        'P' probe (PC to phone), 'T' toggle RTS and 'R' ready (phone to PC),
//                       'C' confirm (PC to phone)
//   byte 4  0x00        reserved
//   byte 5  check       XOR of bytes 1 to 4
//   byte 6  0x7E        end flag
// None of them contains 0xAA, the byte the receive ring is filled with before each probe.

#include <cstdint>

constexpr int FrameLength = 7;
using TFrame = uint8_t[FrameLength];

inline constexpr TFrame ProbeFrame = {0x7E, 0x4B, 0x56, 0x50, 0x00, 0x4D, 0x7E};
inline constexpr TFrame ToggleFrame = {0x7E, 0x4B, 0x56, 0x54, 0x00, 0x49, 0x7E};
inline constexpr TFrame ReadyFrame = {0x7E, 0x4B, 0x56, 0x52, 0x00, 0x4F, 0x7E};
inline constexpr TFrame ConfirmFrame = {0x7E, 0x4B, 0x56, 0x43, 0x00, 0x5E, 0x7E};

constexpr bool FrameWellFormed(const TFrame& f)
{
    return f[0] == 0x7E && f[1] == 0x4B && f[2] == 0x56 && f[4] == 0x00 && f[5] == (f[1] ^ f[2] ^ f[3] ^ f[4]) &&
           f[6] == 0x7E;
}
static_assert(FrameWellFormed(ProbeFrame) && FrameWellFormed(ToggleFrame) && FrameWellFormed(ReadyFrame) &&
              FrameWellFormed(ConfirmFrame));
