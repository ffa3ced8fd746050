# The monitor of `zelprobe serve`: Boost.Beast over Boost.Asio (header-only)
# and the page's files, Chart.js among them, embedded at build time so the
# program serves them wherever it is copied, the Windows build included.
# Included by the command's CMakeLists, so that the generated source belongs
# to the directory of the target that compiles it.
set(ZEL_SERVE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZEL_BOOST_INCLUDE /usr/include CACHE PATH "folder holding boost/beast.hpp")
set(ZEL_CHARTJS /usr/share/javascript/chart.js/chart.min.js CACHE FILEPATH "Chart.js (UMD build) served to the page")

if(NOT EXISTS ${ZEL_BOOST_INCLUDE}/boost/beast.hpp OR NOT EXISTS ${ZEL_CHARTJS})
  message(STATUS "zelprobe serve: Boost.Beast or Chart.js missing, the command is built without the monitor")
  target_sources(zelprobe PRIVATE ${ZEL_SERVE_DIR}/ServeMissing.cpp)
else()
  # The table of paths and types over these is Assets.cpp's.
  set(ZEL_ASSETS_DATA_CPP ${CMAKE_CURRENT_BINARY_DIR}/serve/AssetsData.cpp)
  zel_embed(
    OUTPUT ${ZEL_ASSETS_DATA_CPP}
    ENTRIES "PageIndexHtml|${ZEL_SERVE_DIR}/page/index.html" "PageMonitorCss|${ZEL_SERVE_DIR}/page/monitor.css"
            "PageMonitorJs|${ZEL_SERVE_DIR}/page/monitor.js" "PageFavicon|${ZEL_SERVE_DIR}/page/favicon.ico"
            "PageChartJs|${ZEL_CHARTJS}"
    COMMENT "Embedding the monitor's page")

  set_property(GLOBAL PROPERTY ZEL_SERVE_BUILT ON)
  # The monitor is a sink of the engine; the HTTP side beside it reads it.
  target_sources(zelprobe PRIVATE ${ZEL_SERVE_DIR}/Serve.cpp ${ZEL_SERVE_DIR}/Monitor.cpp ${ZEL_SERVE_DIR}/Listen.cpp
                                  ${ZEL_SERVE_DIR}/MetricsEndpoint.cpp
                                  ${ZEL_SERVE_DIR}/HttpServer.cpp ${ZEL_SERVE_DIR}/Assets.cpp ${ZEL_ASSETS_DATA_CPP})
  target_include_directories(zelprobe PRIVATE ${ZEL_SERVE_DIR})
  # HTTPS through Beast's TLS stream over Debian's OpenSSL; the Windows
  # builds have no OpenSSL from our package sources and refuse --tls-cert.
  if(NOT WIN32)
    find_package(OpenSSL QUIET)
  endif()
  if(OPENSSL_FOUND)
    target_compile_definitions(zelprobe PRIVATE ZEL_SERVE_TLS)
    target_link_libraries(zelprobe PRIVATE OpenSSL::SSL OpenSSL::Crypto)
  else()
    message(STATUS "zelprobe serve: OpenSSL not found, --tls-cert says HTTPS is not part of this build")
  endif()
  if(ZEL_SANITIZE MATCHES "thread")
    # ThreadSanitizer models no fences, and these are not needed here: one
    # thread runs the I/O, and the reading thread reaches it only by posting
    # through the scheduler's lock, which the sanitizer follows.
    target_compile_definitions(zelprobe PRIVATE BOOST_ASIO_DISABLE_FENCED_BLOCK)
  endif()
  if(WIN32)
    # Only boost/ of the host's headers: the rest of /usr/include is Linux's
    # and must not shadow the cross compiler's own.
    set(boost_link_dir ${CMAKE_CURRENT_BINARY_DIR}/serve/boost-include)
    file(MAKE_DIRECTORY ${boost_link_dir})
    if(NOT EXISTS ${boost_link_dir}/boost)
      file(CREATE_LINK ${ZEL_BOOST_INCLUDE}/boost ${boost_link_dir}/boost SYMBOLIC)
    endif()
    target_include_directories(zelprobe SYSTEM PRIVATE ${boost_link_dir})
    target_compile_definitions(zelprobe PRIVATE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
    target_link_libraries(zelprobe PRIVATE ws2_32 mswsock)
  elseif(NOT ZEL_BOOST_INCLUDE STREQUAL "/usr/include")
    target_include_directories(zelprobe SYSTEM PRIVATE ${ZEL_BOOST_INCLUDE})
  endif()
endif()
