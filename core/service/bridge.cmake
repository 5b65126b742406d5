# Dialing the control channel and relaying bytes over it: the bridge program's side.
if(WIN32)
  set(_bridge_platform dial_windows.cpp bridge_windows.cpp)
else()
  set(_bridge_platform dial_linux.cpp bridge_linux.cpp)
endif()
list(TRANSFORM _bridge_platform PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(kestrune_service_bridge STATIC ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp ${_bridge_platform})
# The address rule, the connection interface and the connection types are the server's.
target_link_libraries(kestrune_service_bridge PUBLIC kestrune_service_wire)
target_link_libraries(kestrune_service INTERFACE kestrune_service_bridge)

# In the Windows build the test dials real pipes under Wine, with the other pipe tests.
if(WIN32)
  set(_bridge_test_label windows)
else()
  set(_bridge_test_label component)
endif()
kestrune_test(service_bridge_test WINDOWS LABELS ${_bridge_test_label}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp LIBS kestrune_service_bridge)
