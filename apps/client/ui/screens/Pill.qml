import QtQuick
import Kestrune.Design

// A small rounded label of an icon and a text, used by the intro's pictures.
Rectangle {
    id: pill

    property string iconName
    property string text
    // The widest it may grow; a longer text wraps.
    property real maxWidth: 360

    implicitWidth: row.implicitWidth + 28
    implicitHeight: Math.max(36, label.contentHeight + 16)
    radius: height / 2
    color: Theme.colors.card
    border.width: 1
    border.color: Theme.colors.hairline

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: pill.iconName
            size: 16
            color: Theme.colors.accent
        }
        StyledText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, pill.maxWidth - 52)
            textStyle: Theme.type.labelMedium
            font.pixelSize: 13
            text: pill.text
        }
    }
}
