import QtQuick
import Kestrune.Design

// A secondary action: a stadium outline in the border colour around text in the main colour,
// at least 64 × 48. The label wraps rather than clips.
Pressable {
    id: button

    property string text

    pressedScale: 0.98
    accessibleName: text
    focusRadius: height / 2
    implicitWidth: Math.max(Theme.outlinedButton.minWidth,
                            label.implicitWidth + 2 * Theme.outlinedButton.horizontalPadding)
    implicitHeight: Math.max(Theme.outlinedButton.minHeight, label.contentHeight + 20)

    Rectangle {
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.outlinedButton.outline
        opacity: button.enabled ? 1 : 0.5

        StyledText {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, button.width - 2 * Theme.outlinedButton.horizontalPadding)
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.type.labelLarge
            color: Theme.outlinedButton.text
            text: button.text
        }
    }
}
