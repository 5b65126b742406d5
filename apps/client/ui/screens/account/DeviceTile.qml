import QtQuick
import QtQuick.Layouts
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// One device of the account: its kind, its name, when it was added (or "This device"), and a
// remove action for the others.
Item {
    id: tile

    // {id, platform, model, addedAt, current}
    property var device
    property bool removing: false
    signal removeRequested()

    readonly property string platformName: {
        switch (device.platform) {
        case "ios": return "iPhone / iPad"
        case "android": return "Android"
        case "macos": return "Mac"
        case "windows": return "Windows"
        }
        return ""
    }
    readonly property string title: device.model !== "" ? device.model
                                    : platformName !== "" ? platformName : L10n.thisDevice
    readonly property string iconName: device.platform === "ios" || device.platform === "android"
                                       ? "phone"
                                       : device.platform === "macos" || device.platform === "windows"
                                         ? "computer" : "devices"

    objectName: "device-" + device.id
    implicitHeight: Math.max(68, texts.implicitHeight + 24)
    width: parent ? parent.width : 300

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            width: 40
            height: 40
            radius: 12
            color: Theme.colors.accentSoft
            Icon {
                anchors.centerIn: parent
                name: tile.iconName
                size: 20
                color: Theme.colors.accent
            }
        }
        Column {
            id: texts
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            StyledText {
                width: parent.width
                textStyle: Theme.type.titleSmall
                font.pixelSize: 15
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                text: tile.title
            }
            StyledText {
                width: parent.width
                textStyle: Theme.type.bodySmall
                font.pixelSize: 13
                color: tile.device.current ? Theme.colors.accent : Theme.colors.textFaint
                text: tile.device.current ? L10n.thisDevice
                      : (L10n.localeName, AccountScope.shortDate(tile.device.addedAt, L10n.localeName))
            }
        }
        ProgressRing {
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: 12
            visible: tile.removing
            size: 20
        }
        TextButton {
            objectName: "removeDevice-" + tile.device.id
            Layout.alignment: Qt.AlignVCenter
            visible: !tile.device.current && !tile.removing
            text: L10n.remove
            accessibleName: L10n.remove + ": " + tile.title
            action: () => tile.removeRequested()
        }
    }
}
