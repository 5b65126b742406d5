import QtQuick
import Kestrune.Design

// An icon on a soft round disc, the picture at the head of a card.
Rectangle {
    id: disc

    property string iconName
    property color tint: Theme.colors.accent
    property color fill: Theme.colors.accentSoft
    property real size: 56

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: fill
    Accessible.ignored: true

    Icon {
        anchors.centerIn: parent
        name: disc.iconName
        size: disc.size * 0.5
        color: disc.tint
    }
}
