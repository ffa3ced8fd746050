// The rate a terminal runs at, read through the interface that carries
// exact rates (2800 is no standard rate).
#pragma once
#include <cstdint>

namespace emu {

// The output rate of the terminal behind fd; on a pseudo-terminal's master
// side, the rate the slave side was given. False when it cannot be read.
bool ReadTerminalRate(int fd, uint32_t &baud);

}  // namespace emu
