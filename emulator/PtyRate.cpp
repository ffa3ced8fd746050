// Kept apart from the code that uses <termios.h>: the kernel's termbits
// header declares the same names.
#include "PtyRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace emu {

bool ReadTerminalRate(int fd, uint32_t &baud) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    baud = settings.c_ospeed;
    return true;
}

}  // namespace emu
