add_library(kestrune_service_controller STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_files.cpp)
target_link_libraries(kestrune_service_controller PUBLIC kestrune_common kestrune_options)
target_link_libraries(kestrune_service INTERFACE kestrune_service_controller)
if(TARGET kestrune_service_prepare OR EXISTS ${CMAKE_CURRENT_LIST_DIR}/prepare.cpp)
  target_link_libraries(kestrune_service_controller PUBLIC kestrune_service_prepare)
  kestrune_test(controller_test LABELS unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_test.cpp
    LIBS kestrune_service_controller)
endif()
