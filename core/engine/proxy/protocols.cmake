# The proxy protocols: VLESS, VMess (AEAD header), Trojan, Shadowsocks AEAD.
add_library(kestrune_engine_protocols STATIC
  ${CMAKE_CURRENT_LIST_DIR}/crypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shake128.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vmess_aead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vmess_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vmess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trojan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadowsocks_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shadowsocks.cpp)
target_link_libraries(kestrune_engine_protocols PUBLIC kestrune_engine_transport OpenSSL::Crypto kestrune_options)

kestrune_test(engine_protocols_test WINDOWS LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/codec_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/vmess_header_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/config_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/server_close_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/shadowsocks_stream_test.cpp
  LIBS kestrune_engine_protocols kestrune_engine_system_dialer)

if(NOT WIN32)
  kestrune_test(engine_protocols_interop_test LABELS interop TIMEOUT 600
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/interop_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/peer_harness.cpp
    LIBS kestrune_engine_protocols kestrune_engine_system_dialer)
  if(TARGET engine_protocols_interop_test)
    target_compile_definitions(engine_protocols_interop_test PRIVATE
      KESTRUNE_PEER_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/tests/peers")
  endif()
endif()

# The benchmark's port forward through our outbounds (scripts/bench.d/protocols-throughput).
if(KESTRUNE_BENCH AND NOT WIN32)
  add_executable(kestrune-proxy-forward ${CMAKE_CURRENT_LIST_DIR}/bench/forward_main.cpp)
  target_link_libraries(kestrune-proxy-forward
    PRIVATE kestrune_engine_protocols kestrune_engine_system_dialer kestrune_options)
endif()


# The DNS, router and outbounds shared by lanes on four threads at once (run it under
# ThreadSanitizer to see races).
if(NOT WIN32)
  kestrune_test(engine_concurrent_lanes_test LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/concurrent_lanes_test.cpp
    LIBS kestrune_engine_protocols kestrune_engine_direct kestrune_engine_system_dialer
         kestrune_engine_dns kestrune_engine_routing kestrune_engine_test_certificate)
endif()

# REALITY + Vision: a test server of our own (there is no packaged one), its fixtures from the
# recorded sessions, and the client's handshake against both. The server's handshake also
# serves XHTTP over REALITY in the XHTTP tests, which run on Windows too.
add_library(kestrune_engine_reality_test_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tests/reality/reality_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/reality/reality_server.cpp)
target_link_libraries(kestrune_engine_reality_test_server PUBLIC kestrune_engine_protocols
  kestrune_options)
if(NOT WIN32)
  add_executable(kestrune-reality-test-server
    ${CMAKE_CURRENT_LIST_DIR}/tests/reality/reality_server_main.cpp)
  target_link_libraries(kestrune-reality-test-server PRIVATE kestrune_engine_reality_test_server
    kestrune_options)
endif()
if(NOT WIN32)
  kestrune_test(engine_reality_test LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/reality/reality_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/peer_harness.cpp
    LIBS kestrune_engine_reality_test_server kestrune_engine_system_dialer)
  if(TARGET engine_reality_test)
    target_compile_definitions(engine_reality_test PRIVATE
      KESTRUNE_REALITY_RECORDED="${CMAKE_CURRENT_LIST_DIR}/tests/reality/recorded")
  endif()
endif()

# fuzz_vision_frames: Vision's frame reader.
kestrune_fuzz(vision_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/vision_fuzz.cpp
  LIBS kestrune_engine_protocols)
kestrune_fuzz(aead_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/aead_records_fuzz.cpp
  LIBS kestrune_engine_protocols)
