import QtQuick
import Kestrune.Design
import Kestrune.L10n

// The intro's first picture: the power button as it looks when connected, over a glow, and a
// pill saying that traffic is encrypted. Decorative: nothing in it takes focus or a tap.
Item {
    id: picture

    Accessible.ignored: true

    GlowHalo {
        anchors.centerIn: button
        diameter: 300
    }
    PowerButton {
        id: button
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -24
        size: Math.min(220, picture.height - 60)
        connectionState: "connected"
        label: L10n.statusConnected
        action: null
        Accessible.ignored: true
    }
    FadeSlideIn {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        delay: 400
        Pill {
            iconName: "lock"
            maxWidth: picture.width - 32
            text: L10n.encrypted
        }
    }
}
