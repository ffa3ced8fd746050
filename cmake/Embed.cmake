# zel_embed(OUTPUT FILE ENTRIES "SYMBOL|PATH"... COMMENT TEXT): FILE, a C++
# source made at build time, defines each SYMBOL as a zero-terminated byte
# array holding the file at PATH, and SYMBOLSize as its length without the
# zero. The library's data tables and the monitor's page both come this way.
set(ZEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake)

function(zel_embed)
  cmake_parse_arguments(EMBED "" "OUTPUT;COMMENT" "ENTRIES" ${ARGN})
  set(inputs)
  foreach(entry IN LISTS EMBED_ENTRIES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 file)
    list(APPEND inputs ${file})
  endforeach()
  # One argument for the script: entries joined by commas, not semicolons.
  string(REPLACE ";" "," names "${EMBED_ENTRIES}")
  add_custom_command(
    OUTPUT ${EMBED_OUTPUT}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${EMBED_OUTPUT}" "-DNAMES=${names}" -P ${ZEL_EMBED_SCRIPT}
    DEPENDS ${inputs} ${ZEL_EMBED_SCRIPT}
    COMMENT "${EMBED_COMMENT}"
    VERBATIM)
endfunction()
