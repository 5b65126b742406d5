import QtQuick

// A tap target: its content shrinks to `pressedScale` while pressed (90 ms ease-out) and springs
// back (260 ms elastic). A tap, Enter or Space runs `action`; with no action it neither scales
// nor reacts. The content fills this item, whose implicit size is that of its first child.
Item {
    id: pressable

    property var action: null
    property real pressedScale: 0.96
    // Desktops give no haptic feedback; kept so screens state it where a phone would tick.
    property bool haptic: false
    property real focusRadius: 16
    property string accessibleName
    readonly property bool pressed: pressedState
    readonly property bool interactive: typeof action === "function" && enabled

    property bool pressedState: false
    default property alias content: body.data

    implicitWidth: body.children.length > 0 ? body.children[0].implicitWidth : 0
    implicitHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0
    // A focused target that turns inert (a check under way) keeps its focus.
    activeFocusOnTab: interactive || activeFocus

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: interactive
    Accessible.onPressAction: tap()

    function setPressed(value) {
        if (!interactive || pressedState === value) return
        pressedState = value
    }
    function tap() {
        if (!interactive) return
        action()
    }

    Item {
        id: body
        anchors.fill: parent
        scale: pressable.pressedState ? pressable.pressedScale : 1
        Behavior on scale {
            enabled: !Motion.reduceMotion
            NumberAnimation {
                duration: pressable.pressedState ? 90 : 260
                easing.type: pressable.pressedState ? Easing.OutQuad : Easing.OutElastic
                easing.amplitude: 1
                easing.period: 0.4
            }
        }
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) children[i].anchors.fill = body
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: pressable.interactive
        cursorShape: pressable.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: pressable.setPressed(true)
        onReleased: pressable.setPressed(false)
        onCanceled: pressable.setPressed(false)
        onClicked: pressable.tap()
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            pressable.setPressed(true)
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            const wasPressed = pressable.pressedState
            pressable.setPressed(false)
            if (wasPressed) pressable.tap()
            event.accepted = true
        }
    }

    FocusRing {
        cornerRadius: pressable.focusRadius
        shown: pressable.activeFocus
    }
}
