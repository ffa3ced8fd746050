# The Linux release archive: the installed tree (library, header, CMake
# package, pkg-config file, zelprobe, zelprobe-emu, the example host and the
# docs) as ZELProbe-<version>-linux-<machine>.tar.gz.
if(TARGET zelprobe-emu)
  install(TARGETS zelprobe-emu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set(ZEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ZELProbe)
install(FILES ${PROJECT_SOURCE_DIR}/examples/c_host.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${ZEL_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${ZEL_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ZEL_DOC_DIR}/docs)

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" ZEL_PACKAGE_SYSTEM)
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME ZELProbe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME ZELProbe-${PROJECT_VERSION}-${ZEL_PACKAGE_SYSTEM})
# The tree under the prefix inside one top folder named as the archive,
# ZELProbe-<version>-linux-<machine>/, so that unpacking spills nothing.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
