import QtQuick
import Kestrune.Design

// Shown while the stored sign-in is being restored: the brand tile on the page background.
Item {
    objectName: "splash"

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }
    LogoMark {
        anchors.centerIn: parent
        size: 64
    }
}
