import QtQuick
import QtQuick.Shapes
import Kestrune.Design
import Kestrune.L10n

// The intro's second picture: the phone in the middle, a bank and a globe beside it, two routes
// with a flow running along them (still when motion is reduced), a shield badge on the phone
// and a pill about local sites going direct.
Item {
    id: picture

    // One loop of the flow along the routes, 0…1.
    property real flow: 0
    readonly property alias flowAnimation: flowAnimation

    Accessible.ignored: true

    NumberAnimation {
        id: flowAnimation
        target: picture
        property: "flow"
        from: 0
        to: 1
        duration: 1800
        loops: Animation.Infinite
        running: !Motion.reduceMotion && picture.visible
    }

    readonly property real node: 72
    readonly property real centreY: height / 2 - 30
    readonly property point bankAt: Qt.point(width / 2 - 130, centreY + 56)
    readonly property point phoneAt: Qt.point(width / 2, centreY - 20)
    readonly property point globeAt: Qt.point(width / 2 + 130, centreY + 56)

    RoutesPainter {
        anchors.fill: parent
        from: picture.phoneAt
        leftEnd: picture.bankAt
        rightEnd: picture.globeAt
        flow: picture.flow
    }

    component Node: Rectangle {
        property string iconName
        property bool highlighted: false
        property point at
        width: picture.node
        height: picture.node
        x: at.x - width / 2
        y: at.y - height / 2
        radius: width / 2
        color: highlighted ? Theme.colors.accent : Theme.colors.card
        border.width: highlighted ? 0 : 1
        border.color: Theme.colors.border
        Icon {
            anchors.centerIn: parent
            name: parent.iconName
            size: 30
            color: parent.highlighted ? Theme.colors.background : Theme.colors.textMuted
        }
    }

    Node { iconName: "bank"; at: picture.bankAt }
    Node { iconName: "globe"; at: picture.globeAt }
    Node {
        id: phone
        iconName: "phone"
        highlighted: true
        at: picture.phoneAt
        width: 88
        height: 88
        Rectangle {
            width: 30
            height: 30
            radius: 15
            x: parent.width - 24
            y: -6
            color: Theme.colors.card
            border.width: 1
            border.color: Theme.colors.hairline
            Icon {
                anchors.centerIn: parent
                name: "shield"
                size: 18
                color: Theme.colors.accent
            }
        }
    }

    Pill {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        iconName: "route"
        maxWidth: picture.width - 32
        text: L10n.smartRouting
    }
}
