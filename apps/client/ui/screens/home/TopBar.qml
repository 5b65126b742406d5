import QtQuick
import QtQuick.Controls
import Kestrune.Design
import Kestrune.L10n

// The home screen's bar: the logo (cross-fading when the theme turns) and the account button.
Item {
    id: bar

    property var openAccount: null

    implicitHeight: 64

    Item {
        id: logoSlot
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: logo.width
        height: logo.height
        Logo {
            id: logo
            objectName: "homeLogo"
        }
        // A short cross-fade when the theme switches between light and dark.
        property bool dark: Theme.dark
        onDarkChanged: if (!Motion.reduceMotion) fade.restart()
        SequentialAnimation {
            id: fade
            NumberAnimation { target: logo; property: "opacity"; to: 0.2; duration: 120 }
            NumberAnimation { target: logo; property: "opacity"; to: 1; duration: 180 }
        }
    }

    Pressable {
        id: account
        objectName: "accountButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        focusRadius: 22
        pressedScale: 0.92
        accessibleName: L10n.account
        action: bar.openAccount
        ToolTip.visible: hover.hovered || activeFocus
        ToolTip.delay: 600
        ToolTip.text: L10n.account
        HoverHandler { id: hover }

        Rectangle {
            radius: width / 2
            color: Theme.colors.surfaceHigh
            border.width: 1
            border.color: Theme.colors.hairline
            Icon {
                anchors.centerIn: parent
                name: "account"
                size: 22
                color: Theme.colors.text
            }
        }
    }
}
