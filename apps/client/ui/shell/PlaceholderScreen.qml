// Stand-in for the sign-in and home screens under the keys "sign-in" and "home": it is replaced
// by the real SignInScreen and HomeScreen when those screens are built, and goes away then.
import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

FocusScope {
    id: placeholder

    // "sign-in" or "home".
    property string screenKey

    objectName: "placeholderScreen"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: title.text

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    ColumnLayout {
        width: Math.min(420, placeholder.width - 48)
        anchors.centerIn: parent
        spacing: 20
        LogoMark {
            Layout.alignment: Qt.AlignHCenter
            size: 64
        }
        StyledText {
            id: title
            objectName: "placeholderTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.type.headlineMedium
            text: placeholder.screenKey === "home" ? L10n.connectionTitle : L10n.signInTitle
        }
        TextButton {
            objectName: "placeholderSignOut"
            visible: placeholder.screenKey === "home"
            focus: true
            Layout.alignment: Qt.AlignHCenter
            text: L10n.signOut
            action: () => AppScope.session.signOutAsync()
        }
    }
}
