# Installation layout and the Debian package (cpack -G DEB in the build folder):
#   /usr/lib/kestrune/       client, kestrune-vpn-bridge, libapp.so and the routing lists in xray/
#                            (the app finds the bridge and the lists beside the host)
#   /usr/bin/kestrune-vpn    the service program; /usr/bin/kestrune-client links to the host
#   /usr/lib/systemd/system/ kestrune-vpn.service, the unit "kestrune-vpn install" would write
#   /usr/share/applications/ kestrune.desktop, with the brand icon in the hicolor theme
# The QML modules are compiled into the host, so no QML files are installed.
include(GNUInstallDirs)

set(kestrune_libdir "lib/kestrune")
set(kestrune_packaging "${PROJECT_SOURCE_DIR}/packaging")

foreach(target client kestrune-vpn-bridge)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${kestrune_libdir})
  endif()
endforeach()
if(TARGET app)
  set_target_properties(app PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS app LIBRARY DESTINATION ${kestrune_libdir})
endif()
if(TARGET client)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${kestrune_libdir}/client
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kestrune-client\" SYMBOLIC)")
  install(FILES ${kestrune_packaging}/linux/kestrune.desktop DESTINATION share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/client/ui/design/brand/tile.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME kestrune.svg)
endif()
if(TARGET kestrune_geodata_lists)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/geodata/ DESTINATION ${kestrune_libdir}/xray
    FILES_MATCHING PATTERN "*.dat")
endif()

install(TARGETS kestrune-vpn RUNTIME DESTINATION bin)
# The unit for the installed path, from the same text the program's "install" writes.
add_executable(kestrune-vpn-unit ${kestrune_packaging}/linux/write_unit.cpp)
target_link_libraries(kestrune-vpn-unit PRIVATE kestrune_vpn_program)
set(kestrune_unit ${CMAKE_BINARY_DIR}/packaging/kestrune-vpn.service)
add_custom_command(OUTPUT ${kestrune_unit}
  COMMAND kestrune-vpn-unit /usr/bin/kestrune-vpn ${kestrune_unit}
  DEPENDS kestrune-vpn-unit VERBATIM)
add_custom_target(kestrune_vpn_unit ALL DEPENDS ${kestrune_unit})
install(FILES ${kestrune_unit} DESTINATION lib/systemd/system)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestrune")
set(CPACK_PACKAGE_VENDOR "Kestrune")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kestrune VPN client")
set(CPACK_PACKAGE_DESCRIPTION "The Kestrune app with its tray icon, the VPN service that owns \
the tunnel, and the bridge between them.")
set(CPACK_PACKAGE_CONTACT "Kestrune <support@kestrune.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
# What the QML screens load at run time; no shared library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtquick, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qt5compat-graphicaleffects, \
qml6-module-qt-labs-platform, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${kestrune_packaging}/debian/postinst;${kestrune_packaging}/debian/prerm;${kestrune_packaging}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(BUILD_TESTING AND TARGET client)
  add_test(NAME app_package_test
    COMMAND ${kestrune_packaging}/package-test.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(app_package_test PROPERTIES LABELS app TIMEOUT 300 RUN_SERIAL ON)
endif()
