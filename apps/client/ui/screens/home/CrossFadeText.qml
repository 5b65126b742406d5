import QtQuick
import Kestrune.Design

// A line of text that cross-fades when its text changes (the state title).
Item {
    id: fader

    property string text
    property var textStyle: Theme.type.titleLarge
    property color color: textStyle.color
    property int duration: 260

    implicitHeight: Math.max(current.implicitHeight, previous.visible ? previous.implicitHeight : 0)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    StyledText {
        id: previous
        width: fader.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: fader.textStyle
        color: fader.color
        opacity: 0
        visible: opacity > 0
        Accessible.ignored: true
    }
    StyledText {
        id: current
        width: fader.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: fader.textStyle
        color: fader.color
        text: fader.text
        Accessible.ignored: true
    }

    property string shown: text
    onTextChanged: {
        if (shown === text) return
        previous.text = shown
        shown = text
        if (Motion.reduceMotion) return
        fade.restart()
    }
    ParallelAnimation {
        id: fade
        NumberAnimation { target: previous; property: "opacity"; from: 1; to: 0; duration: fader.duration; easing.type: Easing.InCubic }
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: fader.duration; easing.type: Easing.OutCubic }
    }
}
