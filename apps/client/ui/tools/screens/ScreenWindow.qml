import QtQuick
import QtQuick.Window
import Kestrune.Design

// One review screen: the page backdrop and its content in a column 460 wide, or a full window
// of 460 x 820 for sheets. `ready` tells the renderer that the data has arrived.
Window {
    id: screen

    property bool ready: true
    property bool fullWindow: false
    // Time for entrances to finish once ready, in ms.
    property int settleMs: 0
    default property alias content: column.data

    width: 460
    height: 820
    visible: false
    color: Theme.colors.background

    function fitContent() {
        if (!fullWindow) height = Math.ceil(column.implicitHeight + 48)
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.colors.backdrop[0] }
            GradientStop { position: 0.5; color: Theme.colors.backdrop[1] }
            GradientStop { position: 1; color: Theme.colors.backdrop[2] }
        }
    }

    Column {
        id: column
        x: 24
        y: 24
        width: screen.width - 48
        spacing: 20
    }
}
