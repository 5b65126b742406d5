import QtQuick

// Shows its content with an entrance: after `delay` ms it fades in while rising by `offset`
// pixels over `duration` ms (ease-out cubic). Immediate when motion is reduced. The content
// fills this item, whose implicit size is that of its first child.
Item {
    id: entrance

    property int delay: 0
    property real offset: 16
    property int duration: 420
    // Shows the content at once, as when motion is reduced (for items that come back after a
    // rebuild rather than appear).
    property bool immediate: false
    // 0 before the entrance, 1 once it is done (already eased).
    property real progress: 0
    readonly property alias delayTimer: delayTimer
    readonly property alias animation: animation

    default property alias content: body.data

    implicitWidth: body.children.length > 0 ? body.children[0].implicitWidth : 0
    implicitHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0

    Item {
        id: body
        anchors.fill: parent
        opacity: entrance.progress
        transform: Translate { y: entrance.offset * (1 - entrance.progress) }
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) children[i].anchors.fill = body
        }
    }

    NumberAnimation {
        id: animation
        target: entrance
        property: "progress"
        from: 0
        to: 1
        duration: entrance.duration
        easing.type: Easing.OutCubic
    }

    Timer {
        id: delayTimer
        interval: entrance.delay
        onTriggered: animation.start()
    }

    Component.onCompleted: {
        if (animation.running || progress >= 1 || delayTimer.running) return
        if (Motion.reduceMotion || immediate) {
            progress = 1
        } else if (delay > 0) {
            delayTimer.start()
        } else {
            animation.start()
        }
    }
}
