# The Windows tests start the Linux sandbox through a relay (see sandbox_relay_windows.cpp); the
# sandbox comes from the Linux build of the same tree.
set(KESTRUNE_LINUX_SANDBOX "${PROJECT_SOURCE_DIR}/build/default/bin/kestrune-sandbox"
  CACHE FILEPATH "The Linux sandbox provider the Windows tests run under Wine")
add_executable(kestrune_sandbox_relay sandbox_relay_windows.cpp)
target_compile_definitions(kestrune_sandbox_relay PRIVATE
  KESTRUNE_LINUX_SANDBOX="${KESTRUNE_LINUX_SANDBOX}" KESTRUNE_RELAY_BASH="Z:/bin/bash")
target_link_libraries(kestrune_sandbox_relay PRIVATE ws2_32)
target_link_options(kestrune_sandbox_relay PRIVATE -static)
set(kestrune_sandbox_program $<TARGET_FILE:kestrune_sandbox_relay>)
