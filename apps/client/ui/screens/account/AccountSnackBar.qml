import QtQuick
import Kestrune.Design

// A short message floating at the bottom of the page, in inverted colours, for four seconds.
// A new message replaces the one showing.
Rectangle {
    id: bar

    property string message

    function show(text) {
        message = text
        shown = true
        timer.restart()
    }
    function hide() { shown = false }

    property bool shown: false
    objectName: "snackBar"
    width: Math.min(parent ? parent.width - 32 : 400, 520)
    height: label.implicitHeight + 28
    radius: Theme.snackBar.radius
    color: Theme.snackBar.fill
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { enabled: !Motion.reduceMotion; NumberAnimation { duration: 180 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    StyledText {
        id: label
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 32
        color: Theme.snackBar.text
        text: bar.message
    }
    Timer { id: timer; interval: 4000; onTriggered: bar.hide() }
}
