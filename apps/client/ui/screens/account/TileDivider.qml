import QtQuick
import Kestrune.Design

// The divider between two rows of a section, indented past the row icons.
Item {
    width: parent ? parent.width : 0
    height: 1
    Rectangle {
        x: 66
        width: parent.width - 66 - 16
        height: 1
        color: Theme.divider.color
    }
}
