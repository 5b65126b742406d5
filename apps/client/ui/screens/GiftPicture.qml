import QtQuick
import Kestrune.Design

// The intro's third picture: a blue rounded square with a gift over a glow; it grows from 60 %
// to full size each time `shown` turns true (full size at once when motion is reduced).
Item {
    id: picture

    property bool shown: false

    Accessible.ignored: true

    GlowHalo {
        anchors.centerIn: tile
        diameter: 240
    }
    Rectangle {
        id: tile
        objectName: "giftTile"
        anchors.centerIn: parent
        width: 120
        height: 120
        radius: 34
        scale: 1
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.brand }
            GradientStop { position: 1; color: "#FF0088FE" }
        }
        Icon {
            anchors.centerIn: parent
            name: "gift"
            size: 56
            color: "#FFFFFFFF"
        }
    }
    NumberAnimation {
        id: grow
        target: tile
        property: "scale"
        from: 0.6
        to: 1
        duration: 420
        easing.type: Easing.OutBack
    }
    onShownChanged: {
        if (!shown) return
        if (Motion.reduceMotion) {
            grow.stop()
            tile.scale = 1
        } else {
            grow.restart()
        }
    }
}
