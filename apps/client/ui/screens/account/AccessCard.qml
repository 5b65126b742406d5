import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The state of the access: trial or plan, days left, until when (or since when it ended), the
// plans page and the code redemption. White on a blue gradient while active, grey after.
Item {
    id: card

    // The account's subscription record.
    property var subscription
    property var onPlans: null
    property var onCode: null
    readonly property bool active: subscription ? subscription.active : false
    readonly property bool trial: subscription ? subscription.kind === "trial" : false
    readonly property string endDate: subscription
        ? (L10n.localeName, AccountScope.longDate(subscription.expiresAt, L10n.localeName)) : ""
    readonly property var stops: !active ? ["#FF475467", "#FF344054", "#FF121A2F"]
        : Theme.dark ? ["#FF006FE6", "#FF00479A", "#FF121A2F"]
        : ["#FF2AAEFF", "#FF006FE6", "#FF00479A"]

    objectName: "accessCard"
    implicitHeight: body.implicitHeight + 48

    Rectangle {
        id: shadowSource
        anchors.fill: parent
        radius: 28
        color: "black"
        visible: false
    }
    DropShadow {
        anchors.fill: parent
        source: shadowSource
        radius: 24
        samples: 33
        verticalOffset: 10
        color: Qt.rgba(card.active ? 0 : 0, card.active ? 0x58 / 255 : 0, card.active ? 0xC0 / 255 : 0,
                       Theme.dark ? 0.3 : 0.16)
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 28
        visible: false
        LinearGradient {
            anchors.fill: parent
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            gradient: Gradient {
                GradientStop { position: 0; color: card.stops[0] }
                GradientStop { position: 0.5; color: card.stops[1] }
                GradientStop { position: 1; color: card.stops[2] }
            }
        }
        RingsPainter { anchors.fill: parent }
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: 28
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: face
        maskSource: mask
    }

    ColumnLayout {
        id: body
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon {
                name: card.trial ? "gift" : "premium"
                size: 18
                color: "white"
            }
            StyledText {
                Layout.fillWidth: true
                color: "white"
                font.pixelSize: 12
                font.weight: 700
                font.letterSpacing: 0.8
                font.capitalization: Font.AllUppercase
                text: card.trial ? L10n.trial : L10n.plan
            }
            Rectangle {
                objectName: "daysLeftPill"
                visible: card.active
                implicitWidth: daysText.implicitWidth + 20
                implicitHeight: daysText.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.18)
                Text {
                    id: daysText
                    anchors.centerIn: parent
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: 600
                    text: card.subscription ? (L10n.localeName, L10n.daysLeft(card.subscription.daysLeft)) : ""
                }
            }
        }
        StyledText {
            objectName: "accessUntil"
            Layout.fillWidth: true
            Layout.topMargin: 14
            color: "white"
            font.pixelSize: 22
            font.weight: 700
            text: (L10n.localeName, card.active ? L10n.activeUntil(card.endDate) : L10n.endedOn(card.endDate))
        }
        Pressable {
            id: plans
            objectName: "choosePlanButton"
            Layout.fillWidth: true
            Layout.topMargin: 20
            accessibleName: L10n.choosePlan
            focusRadius: height / 2
            pressedScale: 0.98
            action: card.onPlans
            implicitHeight: Math.max(46, plansLabel.contentHeight + 16)
            Rectangle {
                radius: height / 2
                color: "white"
                StyledText {
                    id: plansLabel
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 32)
                    horizontalAlignment: Text.AlignHCenter
                    color: "#FF0A1020"
                    font.pixelSize: 15
                    font.weight: 600
                    text: L10n.choosePlan
                }
            }
        }
        Pressable {
            objectName: "haveCodeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            Layout.maximumWidth: body.width
            accessibleName: L10n.haveCode
            focusRadius: height / 2
            action: card.onCode
            implicitWidth: codeLabel.implicitWidth + 24
            implicitHeight: Math.max(40, codeLabel.contentHeight + 14)
            Item {
                StyledText {
                    id: codeLabel
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 24)
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                    font.pixelSize: 14
                    font.weight: 600
                    text: L10n.haveCode
                }
            }
        }
    }
}
