# XHTTP: VLESS carried in HTTP request and response bodies, over HTTP/1.1 and HTTP/2 (nghttp2).
# Debian has no libnghttp2 for mingw, so the Windows build leaves HTTP/2 out; such outbounds
# are refused there as configurations the engine does not run.
if(WIN32)
  set(_xhttp_h2_default OFF)
else()
  set(_xhttp_h2_default ON)
endif()
option(KESTRUNE_XHTTP_H2 "XHTTP over HTTP/2 (needs libnghttp2)" ${_xhttp_h2_default})

target_sources(kestrune_engine_transport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/xhttp/xhttp_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xhttp/http1_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xhttp/h1_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xhttp/xhttp_stream.cpp)
if(KESTRUNE_XHTTP_H2)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KESTRUNE_NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
  target_sources(kestrune_engine_transport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/xhttp/h2_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xhttp/h2_client.cpp)
  target_compile_definitions(kestrune_engine_transport PUBLIC KESTRUNE_XHTTP_H2)
  target_link_libraries(kestrune_engine_transport PUBLIC PkgConfig::KESTRUNE_NGHTTP2)
endif()

# The tests' XHTTP server (HTTP/1.1 and HTTP/2 over TLS or TCP), its program for the namespace
# tests, and the unit tests against it and against recorded sessions.
if(KESTRUNE_XHTTP_H2 AND NOT WIN32)
  add_library(kestrune_xhttp_test_server STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_test_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_test_listener.cpp)
  target_link_libraries(kestrune_xhttp_test_server PUBLIC kestrune_engine_transport OpenSSL::SSL
    kestrune_options)
  add_executable(kestrune-xhttp-test-server ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_test_server_main.cpp)
  target_link_libraries(kestrune-xhttp-test-server PRIVATE kestrune_xhttp_test_server
    kestrune_engine_protocols kestrune_options)

  kestrune_test(engine_xhttp_test LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_settings_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_recorded_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_loopback_test.cpp
    LIBS kestrune_xhttp_test_server kestrune_engine_protocols kestrune_engine_system_dialer
         kestrune_engine_test_certificate)
  if(TARGET engine_xhttp_test)
    target_compile_definitions(engine_xhttp_test PRIVATE
      KESTRUNE_XHTTP_RECORDED="${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/recorded")
  endif()
endif()

kestrune_fuzz(xhttp_response SOURCES ${CMAKE_CURRENT_LIST_DIR}/xhttp/http1_reader_fuzz.cpp
  LIBS kestrune_engine_transport)
