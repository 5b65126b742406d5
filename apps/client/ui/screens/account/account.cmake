# The sign-in and account screens with their parts, in the module Kestrune.Screens: included by
# the module's CMakeLists.txt after qt_add_qml_module. Their icons join the design module's icon
# folder (qrc:/Kestrune/Design/icons), where the "icon" image provider looks.
qt_target_qml_sources(kestrune_screens
  QML_FILES
    SignInScreen.qml
    CodeField.qml
    signin/FormField.qml
    signin/ErrorLine.qml
    signin/StepTitle.qml
    signin/EmailStep.qml
    signin/CodeStep.qml
    signin/TelegramStep.qml
    AccountScreen.qml
    Avatar.qml
    account/AccountSection.qml
    account/AccountTile.qml
    account/AccountSwitch.qml
    account/TileIcon.qml
    account/TileDivider.qml
    account/RingsPainter.qml
    account/AccessCard.qml
    account/DeviceTile.qml
    account/DevicesList.qml
    account/InviteCard.qml
    account/ConnectionSection.qml
    account/AppearanceTile.qml
    account/LanguageSheet.qml
    account/CodeDialog.qml
    account/AccountSnackBar.qml
)
target_sources(kestrune_screens PRIVATE account/account_scope.cpp account/account_scope.h)
target_include_directories(kestrune_screens PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/account)
file(GLOB account_icon_files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/account CONFIGURE_DEPENDS
  account/icons/*.svg)
list(TRANSFORM account_icon_files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/account/)
qt_add_resources(kestrune_screens account_icons PREFIX /Kestrune/Design
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/account FILES ${account_icon_files})
if(BUILD_TESTING)
  add_subdirectory(account/tests)
endif()

# kestrune-account-screens: review screenshots of the sign-in steps and the account page over
# the sandbox provider, rendered by the design module's runner (1x and 2x under Xvfb, contact
# sheets); CI leaves them in the build tree (account-screens/).
if(BUILD_TESTING AND TARGET kestrune-sandbox)
  add_executable(kestrune-account-screens account/review/account_review_main.cpp)
  qt_add_resources(kestrune-account-screens account_review PREFIX /kestrune/account-review
    BASE ${CMAKE_CURRENT_SOURCE_DIR}/account/review FILES account/review/ReviewControl.qml)
  target_link_libraries(kestrune-account-screens PRIVATE kestrune_app_ui app_testing kestrune_review_shots)
  add_test(NAME ui_account_review_screens COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../tools/screens-test.sh
    $<TARGET_FILE:kestrune-account-screens> ${CMAKE_BINARY_DIR}/account-screens)
  set_tests_properties(ui_account_review_screens PROPERTIES LABELS ui TIMEOUT 300
    ENVIRONMENT "KESTRUNE_REDUCE_MOTION=0")
endif()
