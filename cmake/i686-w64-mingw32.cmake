# Cross build of the 32-bit Windows DLL and its test programs with mingw-w64.
# Tests run under Wine through the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZEL_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model gives the tests std::thread; its runtime is linked
# in statically like the rest, so the DLL still imports system DLLs only.
find_program(ZEL_MINGW_CXX NAMES ${ZEL_MINGW_PREFIX}-g++-posix ${ZEL_MINGW_PREFIX}-g++ REQUIRED)
find_program(ZEL_MINGW_CC NAMES ${ZEL_MINGW_PREFIX}-gcc-posix ${ZEL_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${ZEL_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZEL_MINGW_PREFIX}-windres)
find_program(CMAKE_DLLTOOL NAMES ${ZEL_MINGW_PREFIX}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE arithmetic instead of the x87 stack, so float results match the
# native x86-64 build bit for bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

find_program(ZEL_WINE NAMES wine)
if(ZEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_WINE})
endif()
