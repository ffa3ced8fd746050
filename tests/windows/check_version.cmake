# Checks the version resource of a built program or DLL: its file version,
# its original file name, and that only the 64-bit build's description names x64.
#   cmake -DFILE=... -DWINDRES=... -DVERSION=1.3.5 -DNAME=zelprobe.exe -DMACHINE=x86|x64 -P check_version.cmake
execute_process(COMMAND ${WINDRES} -i ${FILE} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE failed)
string(REPLACE "." ", *" numbers "${VERSION}")
if(failed OR NOT rc MATCHES "FILEVERSION ${numbers}, *0")
  message(FATAL_ERROR "${FILE} carries no version resource ${VERSION}.0:\n${rc}")
endif()
if(NOT rc MATCHES "\"OriginalFilename\", \"${NAME}\"")
  message(FATAL_ERROR "the version resource of ${FILE} does not name ${NAME}:\n${rc}")
endif()
# The 64-bit build says so; the 32-bit one is the library's original machine.
if(MACHINE STREQUAL "x64" AND NOT rc MATCHES "\\(x64\\)")
  message(FATAL_ERROR "the version resource of ${FILE} does not name x64:\n${rc}")
endif()
if(MACHINE STREQUAL "x86" AND rc MATCHES "\\(x64\\)")
  message(FATAL_ERROR "the version resource of the 32-bit ${FILE} names x64:\n${rc}")
endif()
message(STATUS "${FILE}: version ${VERSION}.0, ${NAME}, ${MACHINE}")
