# The network configuration of the virtual adapter: rtnetlink and systemd-resolved on Linux, IP
# Helper on Windows. The Windows algorithms run over a table of system calls, so their unit tests
# build and run here too with a fake table.
add_library(kestrune_service_network_windows_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/network_windows.cpp)
target_link_libraries(kestrune_service_network_windows_logic PUBLIC kestrune_common kestrune_options)

if(WIN32)
  add_library(kestrune_service_network STATIC ${CMAKE_CURRENT_LIST_DIR}/network_windows_iphelper.cpp)
  target_link_libraries(kestrune_service_network PUBLIC kestrune_service_network_windows_logic)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KESTRUNE_MNL REQUIRED IMPORTED_TARGET libmnl)
  pkg_check_modules(KESTRUNE_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  add_library(kestrune_service_network STATIC
    ${CMAKE_CURRENT_LIST_DIR}/network_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_netlink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/network_resolved.cpp)
  target_link_libraries(kestrune_service_network
    PUBLIC kestrune_common kestrune_options PRIVATE PkgConfig::KESTRUNE_MNL PkgConfig::KESTRUNE_SYSTEMD)
  kestrune_test(network_linux_test LABELS netns TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_linux_test.cpp
    LIBS kestrune_service_network kestrune_testing)
  kestrune_test(network_resolved_test LABELS component
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_resolved_test.cpp
    LIBS kestrune_service_network PkgConfig::KESTRUNE_SYSTEMD)
endif()
target_link_libraries(kestrune_service INTERFACE kestrune_service_network)

kestrune_test(network_windows_test WINDOWS LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_windows_test.cpp
  LIBS kestrune_service_network_windows_logic)
if(WIN32)
  kestrune_test(network_windows_iphelper_test WINDOWS LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/network_windows_iphelper_test.cpp
    LIBS kestrune_service_network)
endif()
