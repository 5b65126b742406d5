# The texts of the user interface in six languages, compiled into the app library, with their
# typed accessors generated from the English text file. Included by the app's CMakeLists.txt
# (one directory scope, so the app library's build runs the generators made here).
find_package(Qt6 6.4 REQUIRED COMPONENTS Qml LinguistTools)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(l10n_dir ${CMAKE_CURRENT_LIST_DIR})
set(l10n_languages de en es fr hy ru)
set(l10n_ts_files)
foreach(lang ${l10n_languages})
  list(APPEND l10n_ts_files ${l10n_dir}/texts/app_${lang}.ts)
endforeach()

set(l10n_generated ${CMAKE_CURRENT_BINARY_DIR}/l10n/generated)
set(l10n_generated_files
  ${l10n_generated}/app_localizations_accessors.inc
  ${l10n_generated}/l10n_members.inc
  ${l10n_generated}/app_localizations_accessors.cpp)
add_custom_command(
  OUTPUT ${l10n_generated}/accessors.stamp ${l10n_generated_files}
  COMMAND Python3::Interpreter ${l10n_dir}/generate_accessors.py ${l10n_dir}/texts/app_en.ts
    ${l10n_generated}
  DEPENDS ${l10n_dir}/generate_accessors.py ${l10n_dir}/texts/app_en.ts
  COMMENT "Generating the text accessors"
  VERBATIM)

target_sources(app PRIVATE
  ${l10n_dir}/app_languages.cpp
  ${l10n_dir}/app_languages.h
  ${l10n_dir}/app_localizations.cpp
  ${l10n_dir}/app_localizations.h
  ${l10n_dir}/l10n.cpp
  ${l10n_dir}/l10n.h
  ${l10n_generated}/accessors.stamp
  ${l10n_generated_files})
target_include_directories(app PUBLIC ${l10n_dir} ${l10n_generated})
target_link_libraries(app PUBLIC Qt6::Qml)

# Ids are the keys; an unfinished text is left out of the compiled file, so the completeness
# test sees it missing.
qt_add_lrelease(app TS_FILES ${l10n_ts_files} QM_FILES_OUTPUT_VARIABLE l10n_qm_files
  OPTIONS -idbased -nounfinished -silent)
qt_add_resources(app l10n_texts PREFIX /l10n BASE ${CMAKE_CURRENT_BINARY_DIR}
  FILES ${l10n_qm_files})

if(BUILD_TESTING)
  kestrune_qt_test(app_l10n_test SOURCES l10n/l10n_test.cpp LIBS Qt6::Qml)
  target_compile_definitions(app_l10n_test PRIVATE KESTRUNE_TS_DIR="${l10n_dir}/texts")
endif()
