import QtQuick
import Kestrune.Design

// One note about the connection: an icon and a short text, sliding in after `delay` ms.
FadeSlideIn {
    id: note

    property string iconName
    property string text
    property real maxWidth: 400

    offset: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Rectangle {
        implicitWidth: row.implicitWidth + 24
        implicitHeight: Math.max(32, label.contentHeight + 12)
        radius: height / 2
        color: Theme.colors.surfaceHigh

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: note.iconName
                size: 16
                color: Theme.colors.accent
            }
            StyledText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, note.maxWidth - 46)
                textStyle: Theme.type.labelMedium
                font.pixelSize: 13
                color: Theme.colors.textMuted
                text: note.text
            }
        }
    }
}
