import QtQuick
import Kestrune.Design

// Page dots: the current one 24 wide in the accent colour, the others 8 wide; width and colour
// move over 300 ms.
Row {
    id: dots

    property int count: 3
    property int current: 0

    spacing: 8
    Accessible.ignored: true

    Repeater {
        model: dots.count
        Rectangle {
            objectName: "introDot" + index
            readonly property bool isCurrent: index === dots.current
            width: isCurrent ? 24 : 8
            height: 8
            radius: 4
            color: isCurrent ? Theme.colors.accent : Theme.colors.border
            Behavior on width {
                enabled: !Motion.reduceMotion
                NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
            }
            Behavior on color {
                enabled: !Motion.reduceMotion
                ColorAnimation { duration: 300; easing.type: Easing.OutCubic }
            }
        }
    }
}
