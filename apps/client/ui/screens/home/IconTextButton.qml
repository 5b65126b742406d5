import QtQuick
import Kestrune.Design

// A quiet action with a leading icon: accent-coloured icon and text (14) in a stadium that shows
// only as the focus ring. The label wraps rather than clips.
Pressable {
    id: button

    property string text
    property string iconName
    property color tint: Theme.textButton.text

    pressedScale: 0.96
    accessibleName: text
    focusRadius: height / 2
    implicitWidth: label.implicitWidth + (iconName !== "" ? 18 + 6 : 0)
                   + 2 * Theme.textButton.horizontalPadding
    implicitHeight: Math.max(Theme.textButton.minHeight, label.contentHeight + 16)

    Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: 18
                color: button.tint
            }
            StyledText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.width - 2 * Theme.textButton.horizontalPadding
                                - (icon.visible ? icon.width + row.spacing : 0))
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.type.labelLarge
                font.pixelSize: Theme.textButton.textSize
                color: button.tint
                text: button.text
            }
        }
    }
}
