import QtQuick
import Kestrune.Design

// A quiet action: accent-coloured text (14) in a stadium that shows only as the focus ring.
Pressable {
    id: button

    property string text

    pressedScale: 0.96
    accessibleName: text
    focusRadius: height / 2
    implicitWidth: label.implicitWidth + 2 * Theme.textButton.horizontalPadding
    implicitHeight: Math.max(Theme.textButton.minHeight, label.contentHeight + 16)

    Item {
        StyledText {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 2 * Theme.textButton.horizontalPadding)
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.type.labelLarge
            font.pixelSize: Theme.textButton.textSize
            color: Theme.textButton.text
            text: button.text
        }
    }
}
