import QtQuick
import Kestrune.Design
import Kestrune.L10n

// The kind of access and the days left ("Free trial · Days left: 3"). It warns (warning
// colours, a clock) when fewer than 2 days are left of a trial or fewer than 4 of a plan.
Pressable {
    id: chip

    property var subscription: null
    // Run when a warning chip is pressed (the plans page), and when a normal one is.
    property var openPlans: null
    property var openAccount: null

    readonly property bool trial: subscription !== null && subscription.kind === "trial"
    readonly property int daysLeft: subscription ? subscription.daysLeft : 0
    readonly property bool warning: subscription !== null && daysLeft < (trial ? 2 : 4)
    readonly property string label: (trial ? L10n.trial : L10n.plan) + " · "
                                    + (L10n.localeName, L10n.daysLeft(daysLeft))

    objectName: "accessChip"
    pressedScale: 0.96
    focusRadius: height / 2
    accessibleName: label
    action: warning ? openPlans : openAccount

    Rectangle {
        implicitWidth: row.implicitWidth + 28
        implicitHeight: Math.max(36, text.contentHeight + 14)
        radius: height / 2
        color: chip.warning ? Theme.colors.warningSoft : Theme.colors.accentSoft

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: chip.warning ? "clock" : chip.trial ? "gift" : "card"
                size: 16
                color: chip.warning ? Theme.colors.warning : Theme.colors.accent
            }
            StyledText {
                id: text
                objectName: "accessChipText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, chip.parent ? chip.parent.width - 80 : implicitWidth)
                textStyle: Theme.type.labelMedium
                font.pixelSize: 13
                color: chip.warning ? Theme.colors.warning : Theme.colors.accent
                text: chip.label
            }
        }
    }
}
