# The control protocol: framing, wire records, the transport with its identity check, and the
# server that runs requests against the controller.
if(WIN32)
  set(_server_platform transport_windows.cpp pipe_conn_windows.cpp peer_windows.cpp)
else()
  set(_server_platform transport_linux.cpp input_poller_linux.cpp peer_linux.cpp)
endif()
add_library(kestrune_service_wire STATIC
  address.cpp framing.cpp line_writer.cpp wire.cpp wire_base64.cpp wire_json.cpp
  ${_server_platform})
target_include_directories(kestrune_service_wire PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrune_service_wire PUBLIC kestrune_common nlohmann_json::nlohmann_json
  kestrune_options)
if(WIN32)
  target_link_libraries(kestrune_service_wire PUBLIC advapi32)
endif()

kestrune_test(service_wire_test WINDOWS LABELS unit
  SOURCES framing_test.cpp wire_test.cpp wire_json_test.cpp wire_base64_test.cpp
  LIBS kestrune_service_wire)
if(WIN32)
  kestrune_test(service_transport_test WINDOWS LABELS windows
    SOURCES transport_windows_test.cpp LIBS kestrune_service_wire)
else()
  kestrune_test(service_transport_test LABELS unit
    SOURCES transport_linux_test.cpp LIBS kestrune_service_wire)
endif()
# fuzz_request_line: request lines must decode as a conforming JSON parser reads them.
kestrune_fuzz(request_line SOURCES wire_fuzz.cpp LIBS kestrune_service_wire)

# The server needs the controller's library, which another fragment of this folder defines.
function(_kestrune_service_server)
  if(NOT TARGET kestrune_service_controller)
    message(STATUS "kestrune_service_server: no controller library yet")
    return()
  endif()
  add_library(kestrune_service_server STATIC connection_limit.cpp server.cpp)
  target_link_libraries(kestrune_service_server PUBLIC kestrune_service_wire
    kestrune_service_controller)
  target_link_libraries(kestrune_service INTERFACE kestrune_service_server)
  # The tests run the real controller, which links the configuration vetting.
  if(NOT TARGET kestrune_service_prepare)
    message(STATUS "kestrune_service_server: no vetting library yet, server tests left out")
    return()
  endif()
  kestrune_test(service_server_test WINDOWS LABELS unit
    SOURCES accept_loop_test.cpp server_test.cpp
    LIBS kestrune_service_server)
  if(WIN32)
    kestrune_test(service_server_pipe_test WINDOWS LABELS windows
      SOURCES tests/server_pipe_test.cpp LIBS kestrune_service_server)
  endif()
  kestrune_test(service_server_component_test LABELS component
    SOURCES tests/server_component_test.cpp LIBS kestrune_service_server)
  kestrune_bench(service_server SOURCES tests/server_bench.cpp LIBS kestrune_service_server)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL _kestrune_service_server)
