import QtQuick

// What the three button styles share: a stadium of at least `minHeight`, an optional icon, a
// label that wraps onto a second line rather than clip, a progress ring in place of the icon
// while `busy`, and the tap target's keyboard and pointer handling. `action` null disables it.
Pressable {
    id: button

    property string text
    property string iconName
    property bool busy: false
    property color fill: "transparent"
    property color outline: "transparent"
    property color foreground: Theme.colors.text
    property real minWidth: 64
    property real minHeight: 48
    property real horizontalPadding: 20
    property real textSize: 15

    readonly property bool disabled: typeof action !== "function" || !enabled

    pressedScale: 0.97
    focusRadius: height / 2
    accessibleName: text
    Accessible.description: busy ? "…" : ""

    Rectangle {
        id: frame
        readonly property real iconWidth: button.busy || button.iconName !== "" ? 26 : 0
        readonly property real room: width - 2 * button.horizontalPadding - iconWidth
        readonly property real textWidth: oneLine.implicitWidth
        implicitWidth: Math.max(button.minWidth,
                                textWidth + iconWidth + 2 * button.horizontalPadding)
        implicitHeight: Math.max(button.minHeight, label.height + 20)
        radius: height / 2
        color: button.fill
        border.width: button.outline.a > 0 ? 1 : 0
        border.color: button.outline

        Item {
            id: glyph
            x: label.x - frame.iconWidth
            anchors.verticalCenter: parent.verticalCenter
            visible: frame.iconWidth > 0
            width: 18
            height: 18
            ProgressRing {
                anchors.centerIn: parent
                visible: button.busy
                size: 18
                color: button.foreground
            }
            Icon {
                anchors.centerIn: parent
                visible: !button.busy && button.iconName !== ""
                name: button.iconName
                size: 18
                color: button.foreground
            }
        }
        // The label's width on one line, measured apart from the label: a wrapping label's
        // own implicit width follows the width it is given, which here follows the frame's.
        Text {
            id: oneLine
            visible: false
            text: button.text
            font: label.font
        }
        Text {
            id: label
            objectName: "buttonLabel"
            width: Math.min(frame.textWidth, Math.max(0, frame.room))
            x: (frame.width - width + frame.iconWidth) / 2
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.foreground
            font.family: Theme.fontFamily
            font.pixelSize: button.textSize
            font.weight: 600
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
