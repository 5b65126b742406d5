# The Windows build's app tests: the Windows-only parts, and every "app" test run under Wine in
# the build's own prefix, with the mingw Qt (and the compiler's runtime beside it) on the path.
kestrune_qt_test(app_storage_windows_test SOURCES storage_windows_test.cpp LIBS crypt32)
kestrune_qt_test(app_device_identity_windows_test SOURCES device_identity_windows_test.cpp)

if(NOT QT6_INSTALL_PREFIX)
  set(QT6_INSTALL_PREFIX ${KESTRUNE_MINGW_PREFIX}/qt6)
endif()
# Wine hides the Linux side's QT_* variables from Windows programs; WINEQT_* reach them as QT_*.
# Without a console Qt's test log goes to the debugger: force it onto the standard streams.
set(app_wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all"
  "WINEPATH=Z:${QT6_INSTALL_PREFIX}/bin" "WINEQT_QPA_PLATFORM=offscreen"
  "WINEQT_FORCE_STDERR_LOGGING=1")

add_test(NAME app_windows_registry_setup
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/testing/windows_registry_fixture.sh)
set_tests_properties(app_windows_registry_setup PROPERTIES LABELS app TIMEOUT 120
  FIXTURES_SETUP windows_registry ENVIRONMENT "${app_wine_env}")
set_tests_properties(app_device_identity_windows_test PROPERTIES
  FIXTURES_REQUIRED windows_registry)
set_property(TEST app_device_identity_windows_test APPEND PROPERTY ENVIRONMENT
  KESTRUNE_REGISTRY_FIXTURE=1)

# storage_test's cases of the owner-only file mode, the "linux" platform and /etc/os-release are
# Linux's own (the Windows store and device information are tested above); the rest runs here.
if(TEST app_storage_test)
  set_tests_properties(app_storage_test PROPERTIES DISABLED TRUE)
  add_test(NAME app_storage_portable_test COMMAND app_storage_test
    memoryStoreDeletesMissingKeys secureStoreRoundTrip deviceIdIsAVersion4Uuid)
  set_tests_properties(app_storage_portable_test PROPERTIES LABELS app TIMEOUT 120)
endif()

get_property(app_tests DIRECTORY PROPERTY TESTS)
foreach(t IN LISTS app_tests)
  get_test_property(${t} LABELS labels)
  if("app" IN_LIST labels)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT ${app_wine_env})
    set_property(TEST ${t} APPEND PROPERTY FIXTURES_REQUIRED wine)
  endif()
endforeach()

# The Secret Service is a Linux desktop's; the Windows store is the DPAPI file tested above.
if(TEST app_storage_secret_service_test)
  set_tests_properties(app_storage_secret_service_test PROPERTIES DISABLED TRUE)
endif()

# Suites whose test code is POSIX-only (raw BSD sockets): not built for Windows until they are
# portable.
foreach(t app_latency_test)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    set_tests_properties(${t} PROPERTIES DISABLED TRUE)
  endif()
endforeach()
