import QtQuick
import Kestrune.Design

// The on-off switch of a row: white thumb on the brand track when on, faint thumb on the high
// surface with an outline when off. Shows `checked`; a tap asks `toggled` for the other value.
Item {
    id: toggle

    property bool checked: false
    signal toggled(bool value)

    implicitWidth: 52
    implicitHeight: 32

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? Theme.switchStyle.trackOn : Theme.switchStyle.trackOff
        border.width: toggle.checked ? 0 : 2
        border.color: Theme.switchStyle.trackOutlineOff
        Behavior on color { enabled: !Motion.reduceMotion; ColorAnimation { duration: 150 } }
        Rectangle {
            property real d: toggle.checked ? 24 : 16
            width: d
            height: d
            radius: d / 2
            anchors.verticalCenter: parent.verticalCenter
            x: toggle.checked ? parent.width - d - 4 : 8
            color: toggle.checked ? Theme.switchStyle.thumbOn : Theme.switchStyle.thumbOff
            Behavior on x { enabled: !Motion.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            Behavior on d { enabled: !Motion.reduceMotion; NumberAnimation { duration: 150 } }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.toggled(!toggle.checked)
    }
}
