# The Windows DLL for the toolchain's machine, x86 or x64: the exports by
# plain name, the version resource, and an import library for each kind of
# toolchain: libZELProbe.dll.a for MinGW, ZELProbe.lib in the short import
# format that Microsoft's librarian writes.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZEL_MACHINE x64)
  set(ZEL_LLVM_MACHINE i386:x86-64)
  set(ZEL_KILL_AT "")
  set(ZEL_LINK_KILL_AT "")
  set(ZEL_LLVM_KILL_AT "")
  # x64 has one calling convention and no decoration: the same exports
  # without the stdcall argument sizes.
  file(READ ${PROJECT_SOURCE_DIR}/src/ZELProbe.def ZEL_DEF_TEXT)
  string(REGEX REPLACE "^(;[^\n]*\n)+" "; Exports of the 64-bit DLL, by plain name.\n" ZEL_DEF_TEXT "${ZEL_DEF_TEXT}")
  string(REGEX REPLACE "@[0-9]+" "" ZEL_DEF_TEXT "${ZEL_DEF_TEXT}")
  set(ZEL_DEF_FILE ${PROJECT_BINARY_DIR}/ZELProbe.def)
  file(CONFIGURE OUTPUT ${ZEL_DEF_FILE} CONTENT "${ZEL_DEF_TEXT}" @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/src/ZELProbe.def)
else()
  set(ZEL_MACHINE x86)
  set(ZEL_LLVM_MACHINE i386)
  # The DLL exports the decorated stdcall names plain; the import libraries
  # keep the decorated names that callers compiled against the header use.
  set(ZEL_KILL_AT --kill-at)
  set(ZEL_LINK_KILL_AT -Wl,--kill-at)
  set(ZEL_LLVM_KILL_AT -k)
  set(ZEL_DEF_FILE ${PROJECT_SOURCE_DIR}/src/ZELProbe.def)
endif()

target_sources(ZELProbe PRIVATE ${ZEL_DEF_FILE} src/ZELProbe.rc)
set_target_properties(ZELProbe PROPERTIES PREFIX "")
# Self-contained: the compiler's runtime inside, only system DLLs imported.
target_link_options(ZELProbe PRIVATE -static -static-libgcc -static-libstdc++ ${ZEL_LINK_KILL_AT})

find_program(ZEL_DLLTOOL NAMES ${CMAKE_DLLTOOL} ${ZEL_MINGW_PREFIX}-dlltool REQUIRED)
find_program(ZEL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14 REQUIRED)
set(ZEL_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/ZELProbe.lib)
# Both import libraries come from the .def, so that the 32-bit ones map the
# decorated names to the plain exports (the linker's own would not).
add_custom_command(TARGET ZELProbe POST_BUILD
  COMMAND ${ZEL_DLLTOOL} ${ZEL_KILL_AT} --input-def ${ZEL_DEF_FILE}
          --dllname ZELProbe.dll --output-lib $<TARGET_LINKER_FILE:ZELProbe>
  COMMAND ${ZEL_LLVM_DLLTOOL} -m ${ZEL_LLVM_MACHINE} ${ZEL_LLVM_KILL_AT} -d ${ZEL_DEF_FILE}
          -D ZELProbe.dll -l ${ZEL_MSVC_IMPORT_LIBRARY}
  BYPRODUCTS ${ZEL_MSVC_IMPORT_LIBRARY}
  VERBATIM)
find_program(ZEL_OBJDUMP NAMES ${ZEL_MINGW_PREFIX}-objdump objdump REQUIRED)
# Release DLLs ship without their symbol tables (the static runtime's make up
# most of the size).
target_link_options(ZELProbe PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# The package configuration of this machine's folder in the Windows zip
# (scripts/package copies package-config/ to <machine>/cmake/). The version
# file carries this build's pointer size, so the other machine's is refused.
include(CMakePackageConfigHelpers)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ZELProbeZipConfig.cmake.in
               ${PROJECT_BINARY_DIR}/package-config/ZELProbeConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package-config/ZELProbeConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
