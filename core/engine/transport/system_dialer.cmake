# The engine's direct sockets: binding to an interface and resolving by domain strategy.
if(WIN32)
  set(_system_dialer_os system_dialer_windows.cpp)
else()
  set(_system_dialer_os system_dialer_linux.cpp)
endif()
add_library(kestrune_engine_system_dialer STATIC system_dialer.cpp ${_system_dialer_os})
target_link_libraries(kestrune_engine_system_dialer PUBLIC kestrune_engine_common kestrune_options)
if(WIN32)
  target_link_libraries(kestrune_engine_system_dialer PUBLIC iphlpapi)
endif()

kestrune_test(engine_system_dialer_test WINDOWS LABELS unit SOURCES system_dialer_test.cpp
  LIBS kestrune_engine_system_dialer)
