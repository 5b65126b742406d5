import QtQuick
import QtQuick.Layouts
import Kestrune.Design

// One row of a section: its icon, the title with an optional subtitle, an optional value, and
// a switch (when `hasSwitch`) or a chevron at the end. The whole row takes taps, Enter and
// Space; with a switch a tap anywhere asks for the other value.
Pressable {
    id: tile

    property string iconName
    property string title
    property string subtitle
    property string value
    property bool hasSwitch: false
    property bool switchOn: false
    // With a switch: called with the new value.
    property var onSwitch: null
    // Without a switch: what a tap does.
    property var tapAction: null

    pressedScale: 0.98
    focusRadius: 18
    accessibleName: title + (value !== "" ? ", " + value : "")
    Accessible.role: hasSwitch ? Accessible.CheckBox : Accessible.Button
    Accessible.checkable: hasSwitch
    Accessible.checked: switchOn
    Accessible.description: subtitle
    action: hasSwitch ? (onSwitch ? () => onSwitch(!switchOn) : null) : tapAction
    implicitHeight: Math.max(64, texts.implicitHeight + 24)
    implicitWidth: 300

    Item {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 14
            TileIcon {
                Layout.alignment: Qt.AlignVCenter
                name: tile.iconName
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
                    font.weight: 500
                    text: tile.title
                }
                StyledText {
                    width: parent.width
                    visible: tile.subtitle !== ""
                    textStyle: Theme.type.bodySmall
                    font.pixelSize: 13
                    color: Theme.colors.textMuted
                    text: tile.subtitle
                }
            }
            StyledText {
                Layout.alignment: Qt.AlignVCenter
                Layout.maximumWidth: tile.width * 0.4
                visible: tile.value !== ""
                font.pixelSize: 14
                color: Theme.colors.textFaint
                horizontalAlignment: Text.AlignRight
                text: tile.value
            }
            AccountSwitch {
                objectName: tile.objectName + "Switch"
                Layout.alignment: Qt.AlignVCenter
                visible: tile.hasSwitch
                checked: tile.switchOn
                onToggled: value => { if (tile.onSwitch) tile.onSwitch(value) }
            }
            Icon {
                Layout.alignment: Qt.AlignVCenter
                visible: !tile.hasSwitch
                name: "chevron-right"
                size: 20
                color: Theme.colors.textFaint
            }
        }
    }
}
