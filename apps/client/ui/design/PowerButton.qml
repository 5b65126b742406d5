import QtQuick

// The round connect button. The inner disc (0.46 x size) is blue while the connection is not
// "disconnected" and neutral when it is. Rings around it: a breathing halo three times after
// each disconnect, two spreading rings while connected, a turning arc while connecting or
// disconnecting; none when motion is reduced.
Item {
    id: button

    property string connectionState: "disconnected"
    property var action: null
    property string label
    property real size: 232

    readonly property bool active: connectionState !== "disconnected"
    readonly property bool interactive: typeof action === "function"
    readonly property alias breath: breath
    readonly property alias motion: motion
    property real breathPhase: 0
    property real motionPhase: 0
    property bool pressedState: false

    width: size
    height: size
    activeFocusOnTab: interactive
    objectName: "powerButton"
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: interactive
    Accessible.onPressAction: tap()

    function tap() {
        if (interactive) action()
    }

    // Restarts the animations that belong to the state.
    function sync() {
        if (Motion.reduceMotion) {
            breath.stop()
            motion.stop()
            breathPhase = 0
            return
        }
        if (connectionState === "disconnected") {
            motion.stop()
            breath.stop()
            breath.start()
        } else {
            breath.stop()
            if (!motion.running) motion.start()
        }
    }
    onConnectionStateChanged: sync()
    Component.onCompleted: sync()
    Connections {
        target: Motion
        function onReduceMotionChanged() { button.sync() }
    }

    NumberAnimation {
        id: breath
        target: button
        property: "breathPhase"
        from: 0
        to: 1
        duration: 2200
        loops: 3
    }
    NumberAnimation {
        id: motion
        target: button
        property: "motionPhase"
        from: 0
        to: 1
        duration: 2600
        loops: Animation.Infinite
    }

    readonly property real discSize: size * 0.46

    // Outer halo: grows and shrinks with the breath while disconnected.
    Rectangle {
        anchors.centerIn: parent
        readonly property real grow: button.connectionState === "disconnected"
                                     ? Math.sin(button.breathPhase * Math.PI * 2) : 0
        width: button.discSize * (1.5 + 0.12 * grow)
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: button.active ? Theme.colors.glow : Theme.colors.border
        opacity: 0.8 + 0.2 * grow
    }
    Rectangle {
        anchors.centerIn: parent
        readonly property real grow: button.connectionState === "disconnected"
                                     ? Math.sin(button.breathPhase * Math.PI * 2) : 0
        width: button.discSize * (1.95 + 0.18 * grow)
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.colors.hairline
        opacity: 0.9
    }

    // Connected: two rings spread from the disc to the edge, half a cycle apart.
    Repeater {
        model: 2
        Rectangle {
            readonly property real t: (button.motionPhase + index * 0.5) % 1
            visible: button.connectionState === "connected" && motion.running
            anchors.centerIn: parent
            width: button.discSize + (button.size - button.discSize) * t
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent
            opacity: 0.55 * (1 - t)
        }
    }

    // Connecting or disconnecting: a short bright arc, two turns per cycle.
    Canvas {
        id: arc
        anchors.centerIn: parent
        width: button.discSize * 1.5 + 6
        height: width
        visible: (button.connectionState === "connecting" || button.connectionState === "disconnecting")
                 && motion.running
        rotation: button.motionPhase * 720
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const c = Theme.colors.accent
            ctx.lineWidth = 3
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(c.r, c.g, c.b, 1)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, (width - 6) / 2, -Math.PI / 2, -Math.PI / 2 + Math.PI / 3)
            ctx.stroke()
        }
        Connections {
            target: Theme
            function onDarknessChanged() { arc.requestPaint() }
        }
    }

    // The disc.
    Rectangle {
        id: disc
        objectName: "powerDisc"
        anchors.centerIn: parent
        width: button.discSize
        height: width
        radius: width / 2
        scale: button.pressedState ? 0.93 : 1
        Behavior on scale {
            enabled: !Motion.reduceMotion
            NumberAnimation {
                duration: button.pressedState ? 90 : 320
                easing.type: button.pressedState ? Easing.OutQuad : Easing.OutBack
            }
        }
        gradient: Gradient {
            GradientStop {
                position: 0
                color: button.active ? "#FF6DCBFF" : Theme.colors.surfaceHigh
                Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 450 } }
            }
            GradientStop {
                position: 1
                color: button.active ? "#FF1A7FE0" : Theme.colors.card
                Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 450 } }
            }
        }
        border.width: 1
        border.color: button.active ? "transparent" : Theme.colors.border

        Icon {
            anchors.centerIn: parent
            name: "power"
            size: disc.width * 0.44
            color: button.active ? Theme.textOnBrand : Theme.colors.accent
            Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 450 } }
        }
    }

    MouseArea {
        anchors.centerIn: parent
        width: button.size
        height: button.size
        enabled: button.interactive
        cursorShape: button.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: button.pressedState = true
        onReleased: button.pressedState = false
        onCanceled: button.pressedState = false
        onClicked: button.tap()
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (interactive && !event.isAutoRepeat) button.pressedState = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (button.pressedState) {
                button.pressedState = false
                button.tap()
            }
            event.accepted = true
        }
    }

    FocusRing {
        anchors.fill: disc
        cornerRadius: disc.width / 2
        shown: button.activeFocus
    }
}
