import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Shell

// The root of the user interface: the window titled "Kestrune", in the theme the appearance
// controller asks for, showing the top-level screen that FirstScreen picks from the update,
// session and onboarding state. Screens are switched by key with a 450 ms cross-fade (at once
// with reduced motion); pages below the top level are pushed onto `navigator`, which screens
// reach as `ApplicationWindow.window.navigator`. The window is created hidden: whoever loads it
// shows it.
ApplicationWindow {
    id: app

    objectName: "vpnApp"
    title: "Kestrune"
    width: 460
    height: 820
    minimumWidth: 340
    minimumHeight: 520
    visible: false
    color: Theme.pageBackground

    // The desktop's own light or dark preference, read from its palette.
    SystemPalette { id: systemPalette; colorGroup: SystemPalette.Active }
    readonly property bool systemDark: systemPalette.window.hslLightness < 0.5
    readonly property string themeMode: AppScope.appearance.mode
    readonly property bool dark: themeMode === "dark" || (themeMode === "system" && systemDark)

    readonly property string screenKey: FirstScreen.decide(AppScope.updates.required,
                                                           AppScope.session.status,
                                                           AppScope.onboarding.seen)
    readonly property alias navigator: navigator
    readonly property alias switcher: switcher
    readonly property Item currentScreen: switcher.currentItem

    // The theme blends over 400 ms when the mode changes (Theme.changeDuration); the first one
    // is taken at once.
    onDarkChanged: Theme.dark = dark

    function componentFor(key) {
        switch (key) {
        case "update": return updateRequired
        case "splash": return splash
        case "intro": return intro
        case "sign-in": return signIn
        default: return home
        }
    }
    function showScreen() {
        if (switcher.key === screenKey) return
        // Pages belong to the screen that pushed them: they go with it, so a required update
        // (or a sign-out) is never hidden under one.
        if (navigator.depth > 1) navigator.pop(null, StackView.Immediate)
        switcher.component = componentFor(screenKey)
        switcher.key = screenKey
        // The new screen takes the keyboard (its own first control inside).
        if (switcher.currentItem) switcher.currentItem.forceActiveFocus()
    }
    onScreenKeyChanged: showScreen()

    // Every page the navigator shows sits inside the platform's title bar.
    MacTitleBar {
        anchors.fill: parent

        StackView {
            id: navigator
            objectName: "navigator"
            anchors.fill: parent
            initialItem: switcher
            focus: true
        }
    }

    // The app's end of the tray channel: it lives as long as the window.
    TrayBridge { id: trayBridge; objectName: "trayBridge" }

    SoftSwitcher {
        id: switcher
        objectName: "screenSwitcher"
        duration: 450
        alignment: Qt.AlignTop | Qt.AlignHCenter
    }

    Component { id: updateRequired; UpdateRequiredScreen {} }
    Component { id: splash; Splash {} }
    Component { id: intro; IntroScreen {} }
    Component { id: signIn; SignInScreen {} }
    Component { id: home; HomeScreen {} }

    Component.onCompleted: {
        const duration = Theme.changeDuration
        Theme.changeDuration = 0
        Theme.dark = app.dark
        Theme.changeDuration = duration
        showScreen()
        // Restores the stored sign-in; the splash stays until it has finished.
        AppScope.session.initAsync()
    }
}
