import QtQuick
import QtQuick.Shapes
import Kestrune.Design

// The account's round picture: the first letter of the e-mail address, or a send icon for a
// Telegram account and a person otherwise, in the accent colour on a soft blue disc.
Item {
    id: avatar

    // The account record (AppScope.session.me).
    property var account: null
    property real size: 52
    readonly property string email: account && account.email ? account.email : ""
    // The first character as the user sees it (a surrogate pair counts as one).
    readonly property string initial: email === "" ? "" : Array.from(email)[0].toLocaleUpperCase()

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: email

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: 1
            strokeColor: Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.35)
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: avatar.size; y2: avatar.size
                GradientStop { position: 0; color: Qt.rgba(0x6D / 255, 0xCB / 255, 1, 0.35) }
                GradientStop { position: 1; color: Qt.rgba(0, 0x6F / 255, 0xE6 / 255, 0.25) }
            }
            PathAngleArc {
                centerX: avatar.size / 2; centerY: avatar.size / 2
                radiusX: avatar.size / 2 - 0.5; radiusY: avatar.size / 2 - 0.5
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    Text {
        anchors.centerIn: parent
        visible: avatar.initial !== ""
        text: avatar.initial
        color: Theme.colors.accent
        font.family: Theme.fontFamily
        font.pixelSize: Math.round(avatar.size * 0.42)
        font.weight: 700
    }
    Icon {
        anchors.centerIn: parent
        visible: avatar.initial === ""
        name: avatar.account && avatar.account.telegram ? "send" : "person"
        size: Math.round(avatar.size * 0.48)
        color: Theme.colors.accent
    }
}
