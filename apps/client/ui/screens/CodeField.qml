import QtQuick
import Kestrune.Design

// A one-time code in `length` boxes, one per digit, typed into one invisible input laid over
// the row: digits only, at most `length` of them (a pasted code is cut to that), Backspace
// takes the last digit back. `edited` follows every change, `completed` comes as soon as all digits are there. When
// `hasError` turns on, the row shakes three times (not with reduced motion).
FocusScope {
    id: field

    property string label
    property int length: 6
    property bool hasError: false
    readonly property alias text: input.text
    readonly property alias input: input
    // Sideways offset of the shake, in pixels.
    readonly property real shakeOffset: Math.sin(shake.value * 6 * Math.PI) * 10 * (1 - shake.value)
    readonly property alias shaking: shakeAnimation.running

    signal edited(string digits)
    signal completed(string digits)
    signal submitted()

    function clear() { input.text = "" }
    function focusInput() { input.forceActiveFocus() }

    readonly property real boxWidth: Math.max(24, Math.min(54, (width - 40) / 6))
    implicitWidth: length * 54 + (length - 1) * 8
    implicitHeight: Math.ceil(boxWidth * 1.18)

    QtObject {
        id: shake
        property real value: 0
    }
    NumberAnimation {
        id: shakeAnimation
        target: shake
        property: "value"
        from: 0
        to: 1
        duration: 450
    }
    onHasErrorChanged: {
        if (hasError && !Motion.reduceMotion) shakeAnimation.restart()
    }

    Row {
        id: boxes
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        transform: Translate { x: field.shakeOffset }

        Repeater {
            model: field.length
            Rectangle {
                id: box
                required property int index
                readonly property string digit: input.text.charAt(index)
                readonly property bool filled: digit !== ""
                readonly property bool active: input.activeFocus
                    && (index === input.text.length
                        || (index === field.length - 1 && input.text.length === field.length))
                objectName: "codeBox" + index
                width: field.boxWidth
                height: Math.ceil(field.boxWidth * 1.18)
                radius: 14
                color: filled ? Theme.colors.card : Theme.colors.surfaceHigh
                border.width: field.hasError || active ? 2 : 1
                border.color: field.hasError ? Theme.colors.danger
                              : active ? Theme.colors.accent
                              : filled ? Theme.colors.border : Theme.colors.hairline
                Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 180 } }
                Behavior on border.color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 180 } }

                // The active box's glow: the accent at 18 % around the outline.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -4
                    radius: parent.radius + 4
                    color: "transparent"
                    border.width: 4
                    border.color: Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g,
                                          Theme.colors.accent.b, 0.18)
                    opacity: box.active && !field.hasError ? 1 : 0
                    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 180 } }
                }

                Text {
                    id: digitText
                    anchors.centerIn: parent
                    text: box.digit
                    color: Theme.colors.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Math.round(field.boxWidth * 0.48)
                    font.weight: 700
                    Accessible.ignored: true
                    onTextChanged: {
                        if (digitText.text === "" || Motion.reduceMotion) return
                        entrance.restart()
                    }
                    ParallelAnimation {
                        id: entrance
                        NumberAnimation { target: digitText; property: "opacity"; from: 0; to: 1; duration: 160 }
                        NumberAnimation {
                            target: digitText; property: "scale"; from: 0.6; to: 1; duration: 160
                            easing.type: Easing.OutBack
                        }
                    }
                }
            }
        }
    }

    TextInput {
        id: input
        objectName: field.objectName + "Input"
        anchors.fill: boxes
        focus: true
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        cursorVisible: false
        cursorDelegate: Item {}
        font.pixelSize: 1
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        enabled: field.enabled
        Accessible.role: Accessible.EditableText
        Accessible.name: field.label
        Accessible.description: text.length + " / " + field.length

        property string previous: ""
        onTextChanged: {
            const digits = text.replace(/[^0-9]/g, "").slice(0, field.length)
            if (digits !== text) {
                text = digits
                return
            }
            if (digits === previous) return
            previous = digits
            cursorPosition = digits.length
            field.edited(digits)
            if (digits.length === field.length) field.completed(digits)
        }
        // The caret always stays at the end: digits are typed and taken back in order.
        onCursorPositionChanged: if (cursorPosition !== text.length) cursorPosition = text.length
        onAccepted: field.submitted()
    }

    MouseArea {
        anchors.fill: boxes
        enabled: field.enabled
        cursorShape: Qt.IBeamCursor
        onPressed: mouse => { input.forceActiveFocus(); mouse.accepted = true }
    }
}
