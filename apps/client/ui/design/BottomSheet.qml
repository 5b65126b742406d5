import QtQuick
import QtQuick.Controls

// A modal sheet that rises from the bottom of the window: card colour, top corners of 28, a
// drag handle, at most `maxHeightRatio` of the window high. Escape or a click outside closes it.
Popup {
    id: sheet

    property real maxHeightRatio: 0.85
    property real fixedHeightRatio: 0
    property real maxWidth: 560
    default property alias content: body.data

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    width: Math.min(parent ? parent.width : 400, maxWidth)
    x: parent ? (parent.width - width) / 2 : 0
    height: {
        const limit = (parent ? parent.height : 800) * maxHeightRatio
        if (fixedHeightRatio > 0) return (parent ? parent.height : 800) * fixedHeightRatio
        return Math.min(limit, body.implicitHeight + 28)
    }
    // 0 while hidden, 1 when fully up; the sheet keeps its place at the bottom as it grows.
    property real rise: 1
    y: parent ? parent.height - height * rise : 0

    // Standard controls inside (tool tips, text fields) take the theme's colours; tool tips are
    // inverted, like snack bars.
    palette.toolTipBase: Theme.snackBar.fill
    palette.toolTipText: Theme.snackBar.text
    palette.base: Theme.input.fill
    palette.text: Theme.colors.text
    palette.highlight: Theme.colors.accentSoft
    palette.window: Theme.colors.card
    palette.windowText: Theme.colors.text

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.32) }

    enter: Transition {
        NumberAnimation {
            property: "rise"
            from: 0
            to: 1
            duration: Motion.reduceMotion ? 0 : 280
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "rise"
            from: 1
            to: 0
            duration: Motion.reduceMotion ? 0 : 200
            easing.type: Easing.InCubic
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -Theme.sheetStyle.radius
            radius: Theme.sheetStyle.radius
            color: Theme.sheetStyle.fill
            border.width: 1
            border.color: Theme.colors.hairline
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 10
            width: 36
            height: 4
            radius: 2
            color: Theme.sheetStyle.handle
        }
    }

    contentItem: Item {
        clip: true
        Item {
            id: body
            anchors.fill: parent
            anchors.topMargin: 28
            implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i) children[i].anchors.fill = body
            }
        }
    }
}
