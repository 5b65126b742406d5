import QtQuick
import Kestrune.Design

// The icon at the start of an account row: a 36 square of radius 11 in the soft accent.
Rectangle {
    property string name
    width: 36
    height: 36
    radius: 11
    color: Theme.colors.accentSoft
    Icon {
        anchors.centerIn: parent
        name: parent.name
        size: 19
        color: Theme.colors.accent
    }
}
