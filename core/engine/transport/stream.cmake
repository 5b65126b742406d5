# Transports: TLS over OpenSSL, WebSocket, and the chain an outbound's "streamSettings" names.
set(_tls_trust tls_trust_linux.cpp)
if(WIN32)
  set(_tls_trust tls_trust_windows.cpp)
endif()
set(_direct_copy direct_copy_portable.cpp)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_direct_copy direct_copy_linux.cpp)
endif()
add_library(kestrune_engine_transport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/${_direct_copy}
  ${CMAKE_CURRENT_LIST_DIR}/stream_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tls_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${_tls_trust}
  ${CMAKE_CURRENT_LIST_DIR}/websocket_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_dialer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reality/tls13_crypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reality/tls13_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reality/handshake_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reality/certificate_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reality/reality_auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reality/reality_client.cpp)
target_link_libraries(kestrune_engine_transport PUBLIC kestrune_engine_common OpenSSL::SSL OpenSSL::Crypto kestrune_options)

kestrune_test(engine_transport_test WINDOWS LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stream_settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/websocket_stream_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/tls_stream_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/async_lock_test.cpp
  LIBS kestrune_engine_transport kestrune_engine_test_certificate)

# fuzz_reality_handshake: the REALITY client's parsers and handshake on a server's bytes.
kestrune_fuzz(reality_handshake SOURCES ${CMAKE_CURRENT_LIST_DIR}/reality/handshake_fuzz.cpp
  LIBS kestrune_engine_transport)
