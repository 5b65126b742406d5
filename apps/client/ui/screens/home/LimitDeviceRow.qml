import QtQuick
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// One device of the account in the device-limit card: its name, "This device" for this one,
// and a remove action for the others.
Item {
    id: row

    property var device
    property bool removing: false
    property var remove: null

    implicitHeight: Math.max(48, texts.implicitHeight + 12)

    Icon {
        id: icon
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        name: "laptop"
        size: 22
        color: Theme.listRow.icon
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: action.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        StyledText {
            width: parent.width
            textStyle: Theme.type.titleSmall
            text: row.device.name
            elide: Text.ElideRight
            maximumLineCount: 2
        }
        StyledText {
            width: parent.width
            visible: row.device.current
            textStyle: Theme.type.bodySmall
            color: Theme.colors.textMuted
            text: L10n.thisDevice
        }
    }
    Item {
        id: action
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: row.device.current ? 0 : Math.max(removeButton.implicitWidth, 40)
        height: removeButton.implicitHeight
        TextButton {
            id: removeButton
            objectName: "limitRemoveDevice-" + row.device.id
            anchors.fill: parent
            visible: !row.device.current && !row.removing
            text: L10n.remove
            accessibleName: L10n.remove + ": " + row.device.name
            action: row.remove ? () => row.remove(row.device.id) : null
        }
        ProgressRing {
            anchors.centerIn: parent
            visible: row.removing
            size: 18
        }
    }
}
