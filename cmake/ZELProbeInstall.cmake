# Installation: the header, the library, a CMake package (find_package gives
# ZELProbe::ZELProbe), a pkg-config file and the command-line host; and the
# checks that a C host builds against what is installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/ZELProbe.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ZELProbe EXPORT ZELProbeTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zelprobe)
  if(NOT WIN32)
    set_target_properties(zelprobe PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS zelprobe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(ZEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZELProbe)
install(EXPORT ZELProbeTargets NAMESPACE ZELProbe:: DESTINATION ${ZEL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZELProbeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZELProbeConfig.cmake INSTALL_DESTINATION ${ZEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZELProbeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZELProbeConfig.cmake ${PROJECT_BINARY_DIR}/ZELProbeConfigVersion.cmake
        DESTINATION ${ZEL_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so that an
# install with `cmake --install --prefix` elsewhere stays correct.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZEL_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" ZEL_PC_UP "${ZEL_PC_UP}")
  set(ZEL_PC_PREFIX "\${pcfiledir}/${ZEL_PC_UP}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ZEL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ZEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelprobe.pc.in ${PROJECT_BINARY_DIR}/zelprobe.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelprobe.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The header must stay plain C99 with warnings as errors, in every build.
add_library(zel_c99_header_check OBJECT ${PROJECT_SOURCE_DIR}/examples/c_host.c)
target_include_directories(zel_c99_header_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(zel_c99_header_check PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(zel_c99_header_check PRIVATE -Wall -Wextra -Wpedantic -Werror)

if(ZEL_BUILD_TESTS AND NOT WIN32)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/python ${PROJECT_BINARY_DIR}/tests/python)
  # Installs this build into a prefix of its own and builds the example
  # host against it through find_package and through pkg-config.
  add_test(NAME install_example COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-install ${PROJECT_BINARY_DIR})
endif()
