# Outbounds that need no server: "freedom" and "blackhole".
add_library(kestrune_engine_direct STATIC freedom.cpp blackhole.cpp)
target_link_libraries(kestrune_engine_direct PUBLIC kestrune_engine_common kestrune_options)

kestrune_test(engine_direct_test WINDOWS LABELS unit SOURCES direct_test.cpp
  LIBS kestrune_engine_direct kestrune_engine_system_dialer)
