# Vetting of engine configurations (Prepare).
add_library(kestrune_service_prepare STATIC
  ${CMAKE_CURRENT_LIST_DIR}/prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_host.cpp)
target_link_libraries(kestrune_service_prepare PUBLIC kestrune_common kestrune_json)
target_link_libraries(kestrune_service INTERFACE kestrune_service_prepare)

kestrune_test(prepare_test WINDOWS LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prepare_test.cpp ${CMAKE_CURRENT_LIST_DIR}/prepare_host_test.cpp
  LIBS kestrune_service_prepare)

# fuzz_prepare: arbitrary configurations through Prepare with a resolver that answers at once.
kestrune_fuzz(prepare SOURCES ${CMAKE_CURRENT_LIST_DIR}/prepare_fuzz.cpp LIBS kestrune_service_prepare)

kestrune_bench(service_prepare SOURCES ${CMAKE_CURRENT_LIST_DIR}/prepare_bench.cpp
  LIBS kestrune_service_prepare)
