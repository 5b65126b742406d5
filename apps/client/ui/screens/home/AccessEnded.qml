import QtQuick
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// The account has no active access: a plan is chosen on the provider's site.
HomeCard {
    id: card

    property var openPlans: null
    property var retry: null
    property bool busy: false

    objectName: "accessEndedCard"
    spacing: 14
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    RoundIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        iconName: "hourglass"
        tint: Theme.colors.warning
        fill: Theme.colors.warningSoft
    }
    StyledText {
        id: title
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.type.titleLarge
        text: L10n.accessEnded
        Accessible.role: Accessible.Heading
    }
    StyledText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.type.bodyMedium
        color: Theme.colors.textMuted
        text: L10n.accessEndedText
    }
    FilledButton {
        objectName: "choosePlan"
        width: parent.width
        text: L10n.choosePlan
        action: card.openPlans
    }
    TextButton {
        objectName: "accessEndedRetry"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.retry
        enabled: !card.busy
        action: card.retry
    }
}
