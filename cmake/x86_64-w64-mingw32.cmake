# Cross build of the 64-bit Windows DLL and its test programs with mingw-w64.
# Tests run under Wine's 64-bit loader through the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEL_MINGW_PREFIX x86_64-w64-mingw32)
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

# x86-64 does float arithmetic in SSE already, as the native build does.

# The 64-bit loader: the plain wine launcher prefers the 32-bit one.
find_program(ZEL_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib/wine64 NO_DEFAULT_PATH)
if(NOT ZEL_WINE)
  find_program(ZEL_WINE NAMES wine64 wine)
endif()
if(ZEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEL_WINE})
endif()
