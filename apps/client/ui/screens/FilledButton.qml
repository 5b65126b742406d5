import QtQuick
import Kestrune.Design

// The screens' main action: brand-blue stadium, at least 64 × 52, an optional leading icon and
// a label that wraps (centred) rather than clips. Enter or Space presses it when focused.
Pressable {
    id: button

    property string text
    property string iconName
    // Lets a changing label fade out and in.
    property real labelOpacity: 1

    pressedScale: 0.98
    accessibleName: text
    focusRadius: height / 2
    implicitWidth: Math.max(Theme.filledButton.minWidth,
                            label.implicitWidth + (icon.visible ? icon.width + 8 : 0)
                            + 2 * Theme.filledButton.horizontalPadding)
    implicitHeight: Math.max(Theme.filledButton.minHeight, label.contentHeight + 24)

    Rectangle {
        radius: height / 2
        color: button.enabled ? Theme.filledButton.fill : Theme.filledButton.disabledFill

        Row {
            anchors.centerIn: parent
            opacity: button.labelOpacity
            spacing: 8
            Icon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                size: 20
                color: button.enabled ? Theme.filledButton.text : Theme.filledButton.disabledText
            }
            StyledText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, button.width - 2 * Theme.filledButton.horizontalPadding
                                - (icon.visible ? icon.width + 8 : 0))
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.type.labelLarge
                color: button.enabled ? Theme.filledButton.text : Theme.filledButton.disabledText
                text: button.text
            }
        }
    }
}
