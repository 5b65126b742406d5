# XHTTP: VLESS carried in HTTP request and response bodies, over HTTP/1.1 and HTTP/2 (nghttp2).
# Debian has no libnghttp2 for mingw: the Windows build takes a static one cross-built into
# KESTRUNE_NGHTTP2_PREFIX when it is there, and otherwise leaves HTTP/2 out (such outbounds are
# then refused as configurations the engine does not run).
if(WIN32)
  set(KESTRUNE_NGHTTP2_PREFIX "${KESTRUNE_MINGW_PREFIX}/nghttp2" CACHE PATH "mingw libnghttp2")
  if(EXISTS "${KESTRUNE_NGHTTP2_PREFIX}/lib/libnghttp2.a")
    set(_xhttp_h2_default ON)
  else()
    set(_xhttp_h2_default OFF)
  endif()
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
  if(WIN32)
    add_library(kestrune_nghttp2 STATIC IMPORTED)
    set_target_properties(kestrune_nghttp2 PROPERTIES
      IMPORTED_LOCATION "${KESTRUNE_NGHTTP2_PREFIX}/lib/libnghttp2.a"
      INTERFACE_INCLUDE_DIRECTORIES "${KESTRUNE_NGHTTP2_PREFIX}/include"
      INTERFACE_COMPILE_DEFINITIONS NGHTTP2_STATICLIB)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KESTRUNE_NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
    add_library(kestrune_nghttp2 ALIAS PkgConfig::KESTRUNE_NGHTTP2)
  endif()
  target_sources(kestrune_engine_transport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/xhttp/h2_session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xhttp/h2_client.cpp)
  target_compile_definitions(kestrune_engine_transport PUBLIC KESTRUNE_XHTTP_H2)
  target_link_libraries(kestrune_engine_transport PUBLIC kestrune_nghttp2)
endif()

# The tests' XHTTP server (HTTP/1.1 and HTTP/2 over TLS or TCP), its program for the namespace
# tests, and the unit tests against it and against recorded sessions.
if(KESTRUNE_XHTTP_H2)
  add_library(kestrune_xhttp_test_server STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_test_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_test_listener.cpp)
  target_link_libraries(kestrune_xhttp_test_server PUBLIC kestrune_engine_transport OpenSSL::SSL
    kestrune_engine_reality_test_server kestrune_options)
  if(NOT WIN32)
    add_executable(kestrune-xhttp-test-server ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_test_server_main.cpp)
    target_link_libraries(kestrune-xhttp-test-server PRIVATE kestrune_xhttp_test_server
      kestrune_engine_protocols kestrune_options)
  endif()

  kestrune_test(engine_xhttp_test WINDOWS LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_settings_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_recorded_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/xhttp_loopback_test.cpp
    LIBS kestrune_xhttp_test_server kestrune_engine_protocols kestrune_engine_system_dialer
         kestrune_engine_test_certificate)
  target_compile_definitions(engine_xhttp_test PRIVATE
    KESTRUNE_XHTTP_RECORDED="${CMAKE_CURRENT_LIST_DIR}/tests/xhttp/recorded")
endif()

kestrune_fuzz(xhttp_response SOURCES ${CMAKE_CURRENT_LIST_DIR}/xhttp/http1_reader_fuzz.cpp
  LIBS kestrune_engine_transport)
