import QtQuick
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// The account could not be loaded: what happened and a way to try again.
HomeCard {
    id: card

    // Runs the home screen's refresh; `busy` while it is under way.
    property var retry: null
    property bool busy: false

    objectName: "offlineCard"
    spacing: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: message.text

    RoundIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        iconName: "cloud-off"
        tint: Theme.colors.textMuted
        fill: Theme.colors.surfaceHigh
    }
    StyledText {
        id: message
        objectName: "offlineText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.type.bodyMedium
        text: L10n.errorNetwork
    }
    FilledButton {
        objectName: "offlineRetry"
        anchors.horizontalCenter: parent.horizontalCenter
        iconName: "refresh"
        text: L10n.retry
        enabled: !card.busy
        action: card.retry
    }
}
