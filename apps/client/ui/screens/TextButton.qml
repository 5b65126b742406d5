import QtQuick
import Kestrune.Design

// A quiet action: accent-coloured text (14) in a stadium that shows only as the focus ring.
Pressable {
    id: button

    property string text

    pressedScale: 0.96
    accessibleName: text
    focusRadius: height / 2
    implicitWidth: Math.ceil(metrics.advanceWidth) + 2 * Theme.textButton.horizontalPadding
    implicitHeight: Math.max(Theme.textButton.minHeight, label.contentHeight + 16)

    // The label's width on one line, measured apart so that wrapping does not feed back.
    Text {
        id: metrics
        visible: false
        font: label.font
        text: button.text
        readonly property real advanceWidth: implicitWidth
    }

    Item {
        StyledText {
            id: label
            anchors.centerIn: parent
            width: Math.min(Math.ceil(metrics.advanceWidth) + 1,
                            parent.width - 2 * Theme.textButton.horizontalPadding)
            horizontalAlignment: Text.AlignHCenter
            textStyle: Theme.type.labelLarge
            font.pixelSize: Theme.textButton.textSize
            color: Theme.textButton.text
            text: button.text
        }
    }
}
