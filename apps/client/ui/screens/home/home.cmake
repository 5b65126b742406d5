# The home and check screens with their parts, in the module Kestrune.Screens: included by the
# module's CMakeLists.txt after qt_add_qml_module. Their extra icons join the design module's
# icon folder (qrc:/Kestrune/Design/icons), where the "icon" image provider looks.
qt_target_qml_sources(kestrune_screens
  QML_FILES
    HomeScreen.qml
    CheckScreen.qml
    home/HomeCard.qml
    home/RoundIcon.qml
    home/TabularText.qml
    home/CrossFadeText.qml
    home/Elapsed.qml
    home/TopBar.qml
    home/AccessChip.qml
    home/Note.qml
    home/Offline.qml
    home/AccessEnded.qml
    home/CountryField.qml
    home/TrialCard.qml
    home/LimitDeviceRow.qml
    home/ProblemCard.qml
    home/LocationTile.qml
    home/FavouriteChips.qml
    home/ConnectView.qml
    check/CheckStep.qml
)
target_sources(kestrune_screens PRIVATE home/vpn_scope.cpp home/vpn_scope.h)
target_include_directories(kestrune_screens PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/home)
file(GLOB home_icon_files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS icons/*.svg)
qt_add_resources(kestrune_screens home_icons PREFIX /Kestrune/Design FILES ${home_icon_files})
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
