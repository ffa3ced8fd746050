// The Linux termios2 settings the serial device applies, built by a pure
// function so the frame can be checked where a pseudo-terminal would drop it.
#pragma once
// The kernel's own definitions: termios2 and BOTHER are not in <termios.h>,
// and the two headers must not meet in one translation unit.
#include <asm/termbits.h>

#include "../SerialDevice.h"

namespace Platform {

// current with everything the library sets changed: raw bytes both ways, the
// exact rate (BOTHER, any number of baud), data bits, parity (mark and space
// through CMSPAR), stop bits and flow control. False for a setting the line
// cannot carry (data bits outside 5..8, parity above 4, one and a half stop
// bits except with 5 data bits, rate 0); result is then untouched.
bool BuildTermios(const termios2 &current, const LineSettings &line, Handshake handshake, termios2 &result);

// As BuildTermios for speed and frame only: input processing, parity
// checking and flow control stay as they are.
bool BuildLine(const termios2 &current, const LineSettings &line, termios2 &result);

}  // namespace Platform
