import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// Why the last connect attempt failed and what the user can do about it. The close button
// dismisses the problem; the actions below depend on the problem.
HomeCard {
    id: card

    // The problem's name as the VPN controller gives it ("connectFailed", ...).
    property string problem
    property var openCheck: null
    property string removeError: ""

    readonly property var devices: VpnScope.limitDevices
    readonly property int limit: VpnScope.deviceLimit
    readonly property string title: {
        L10n.localeName
        switch (problem) {
        case "unavailable": return L10n.vpnUnavailable
        case "serviceNotRunning": return L10n.vpnServiceTitle
        case "deviceLimit": return L10n.deviceLimitTitle
        case "noAccess": return L10n.accessEnded
        case "noServers": return L10n.noServers
        case "connectFailed": return L10n.connectFailed
        case "network": return L10n.errorNetwork
        default: return L10n.errorGeneric
        }
    }
    readonly property string detail: {
        L10n.localeName
        switch (problem) {
        case "serviceNotRunning": return L10n.vpnServiceText
        case "deviceLimit": return L10n.deviceLimitText(limit)
        case "noAccess": return L10n.accessEndedText
        default: return ""
        }
    }
    readonly property bool canRetry: problem !== "unavailable"
        && (problem !== "deviceLimit" || devices.length < limit)
    readonly property bool canCheck: problem === "connectFailed" || problem === "network"

    function retry() {
        if (problem === "noAccess") AppScope.session.refreshAsync()
        else VpnScope.connect()
    }

    objectName: "problemCard"
    border.color: Theme.colors.warningSoft
    spacing: 10
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title + (detail ? ". " + detail : "")

    Item {
        width: parent.width
        implicitHeight: Math.max(titleText.implicitHeight, 40)
        Icon {
            id: alert
            anchors.left: parent.left
            y: Math.max(0, (Math.min(titleText.implicitHeight, 40) - size) / 2) + 2
            name: "alert"
            size: 22
            color: Theme.colors.warning
        }
        StyledText {
            id: titleText
            objectName: "problemTitle"
            anchors.left: alert.right
            anchors.leftMargin: 10
            anchors.right: close.left
            anchors.rightMargin: 4
            textStyle: Theme.type.titleSmall
            text: card.title
        }
        Pressable {
            id: close
            objectName: "problemClose"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: -8
            width: 40
            height: 40
            focusRadius: 20
            // The toolkit's own word for closing.
            accessibleName: qsTranslate("QPlatformTheme", "Close")
            action: () => VpnScope.dismissProblem()
            ToolTip.visible: hovered.hovered || activeFocus
            ToolTip.delay: 600
            ToolTip.text: accessibleName
            Item {
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 18
                    color: Theme.colors.textMuted
                }
            }
            HoverHandler { id: hovered }
        }
    }
    StyledText {
        objectName: "problemText"
        width: parent.width
        visible: text !== ""
        textStyle: Theme.type.bodyMedium
        color: Theme.colors.textMuted
        text: card.detail
    }
    Column {
        objectName: "limitDevices"
        width: parent.width
        visible: card.problem === "deviceLimit" && card.devices.length > 0
        Repeater {
            model: card.problem === "deviceLimit" ? card.devices : []
            LimitDeviceRow {
                required property var modelData
                width: parent.width
                device: modelData
                removing: confirm.removingId === modelData.id
                remove: confirm.removingId === "" ? id => confirm.ask(id) : null
            }
        }
    }
    StyledText {
        objectName: "limitRemoveError"
        width: parent.width
        visible: card.removeError !== ""
        textStyle: Theme.type.bodyMedium
        color: Theme.colors.danger
        text: card.removeError
    }
    Flow {
        width: parent.width
        visible: card.canRetry || card.canCheck
        spacing: 4
        TextButton {
            objectName: "problemRetry"
            visible: card.canRetry
            text: L10n.retry
            action: card.canRetry ? card.retry : null
        }
        TextButton {
            objectName: "problemCheck"
            visible: card.canCheck
            text: L10n.checkButton
            action: card.canCheck ? card.openCheck : null
        }
    }

    DeviceRemovalDialog {
        id: confirm
        onConfirmed: card.removeError = ""
        onFailed: message => card.removeError = message
    }
}
