import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// The connection check, from the user's own network: whether the access is active, whether our
// service answers, which servers can be reached, one piece of advice, and the report to send.
// While the VPN is on it first asks the user to disconnect. Escape or the back button goes back.
FocusScope {
    id: screen

    objectName: "checkScreen"
    focus: true

    property bool running: false
    property bool serviceOk: false
    property bool mirror: false
    // The server checks of the last check, or null when it did not get that far.
    property var checks: null
    // "none", "sending" or "sent".
    property string report: "none"
    property string reportError: ""
    property string advice: ""
    readonly property var guard: ({ alive: true })

    readonly property QtObject vpn: VpnScope.vpn
    readonly property bool mustDisconnect: vpn.state === "connected" || vpn.state === "connecting"
                                           || vpn.busy
    readonly property var subscription: AppScope.session.me ? AppScope.session.me.subscription : null
    readonly property bool accessActive: subscription !== null && subscription !== undefined
                                         && subscription.active

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.checkTitle

    function back() {
        if (StackView.view) StackView.view.pop()
    }
    function run() {
        if (running) return
        running = true
        checks = null
        serviceOk = false
        report = "none"
        reportError = ""
        advice = ""
        const page = guard
        AppScope.runCheckAsync().then(outcome => {
            if (!page.alive) return
            running = false
            const found = outcome.ok ? outcome.value : null
            serviceOk = found ? found.serviceOk : false
            mirror = found ? found.mirror : false
            checks = found ? found.checks : null
            advice = found ? found.advice : "noService"
        })
    }
    function disconnectAndRun() {
        const page = guard
        VpnScope.disconnectAsync().then(() => {
            if (page.alive) screen.run()
        })
    }
    function send() {
        if (report === "sending") return
        report = "sending"
        reportError = ""
        const page = guard
        AppScope.sendCheckReportAsync().then(outcome => {
            if (!page.alive) return
            if (outcome.ok) {
                report = "sent"
            } else {
                report = "none"
                reportError = outcome.message
            }
        })
    }
    // Month name, day and year in the app's language.
    function longDate(date) {
        const language = L10n.localeName
        const formats = { en: "MMMM d, yyyy", de: "d. MMMM yyyy", es: "d 'de' MMMM 'de' yyyy" }
        return new Date(date).toLocaleDateString(Qt.locale(language), formats[language] || "d MMMM yyyy")
    }
    function serverTitle(check) {
        return check.name + " · " + (check.protocol === "xhttp" ? "XHTTP" : "Reality")
    }
    function serverSubtitle(check) {
        L10n.localeName
        switch (check.result) {
        case "ok": return L10n.serverOk(check.ms)
        case "tls_failed": return L10n.serverTlsFailed
        case "timeout": return L10n.serverTimeout
        default: return L10n.serverUnreachable
        }
    }
    function adviceText(name) {
        switch (name) {
        case "allOk": return L10n.adviceAllOk
        case "someBlocked": return L10n.adviceSomeBlocked
        case "allBlocked": return L10n.adviceAllBlocked
        default: return L10n.adviceNoService
        }
    }
    function openSupport() {
        if (StackView.view) StackView.view.push(Qt.resolvedUrl("SupportScreen.qml"))
    }

    Component.onCompleted: {
        if (!running && checks === null && !serviceOk && !mustDisconnect) run()
    }
    Component.onDestruction: guard.alive = false
    Keys.onEscapePressed: back()

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    AppBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: L10n.checkTitle
        backName: qsTranslate("QPlatformTheme", "Back")
        back: screen.back
    }

    Flickable {
        id: scroller
        objectName: "checkScroller"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(560, scroller.width - 40)
            x: (scroller.width - width) / 2
            y: 12
            spacing: 16

            // The VPN is on: the check must use the user's own network.
            Column {
                objectName: "disconnectFirst"
                width: parent.width
                spacing: 20
                visible: screen.mustDisconnect && !screen.running
                StyledText {
                    width: parent.width
                    textStyle: Theme.type.bodyLarge
                    text: L10n.checkDisconnectFirst
                }
                FilledButton {
                    objectName: "checkDisconnect"
                    text: L10n.disconnect
                    action: screen.mustDisconnect && !screen.running ? screen.disconnectAndRun : null
                }
            }

            Column {
                objectName: "checkResults"
                width: parent.width
                spacing: 4
                visible: !screen.mustDisconnect || screen.running

                CheckStep {
                    objectName: "accessStep"
                    width: parent.width
                    title: L10n.checkAccess
                    stepState: screen.accessActive ? "good" : "bad"
                    subtitle: screen.accessActive
                        ? (L10n.localeName, L10n.checkAccessOk(screen.longDate(screen.subscription.expiresAt)))
                        : L10n.checkAccessEnded
                }
                CheckStep {
                    objectName: "serviceStep"
                    width: parent.width
                    title: L10n.checkService
                    stepState: screen.running ? "running" : screen.serviceOk ? "good" : "bad"
                    subtitle: screen.running ? L10n.checkRunning
                        : !screen.serviceOk ? L10n.checkServiceFailed
                        : screen.mirror ? L10n.checkServiceMirror : L10n.checkServiceOk
                }
                SectionLabel {
                    objectName: "serversLabel"
                    width: parent.width
                    visible: screen.running || screen.checks !== null
                    text: L10n.checkServers
                    topPadding: 12
                }
                Repeater {
                    objectName: "serverSteps"
                    model: screen.checks || []
                    CheckStep {
                        required property var modelData
                        width: column.width
                        flagCode: modelData.countryCode || ""
                        title: screen.serverTitle(modelData)
                        stepState: modelData.result === "ok" ? "good" : "bad"
                        subtitle: screen.serverSubtitle(modelData)
                    }
                }
            }

            Column {
                objectName: "checkDone"
                width: parent.width
                spacing: 14
                visible: !screen.running && !screen.mustDisconnect && screen.advice !== ""

                Rectangle {
                    width: parent.width
                    implicitHeight: adviceLabel.implicitHeight + 32
                    radius: Theme.shape.listRow
                    color: Theme.colors.surfaceLow
                    border.width: 1
                    border.color: Theme.colors.hairline
                    StyledText {
                        id: adviceLabel
                        objectName: "adviceText"
                        x: 16
                        y: 16
                        width: parent.width - 32
                        textStyle: Theme.type.bodyMedium
                        text: screen.adviceText(screen.advice)
                    }
                }
                Row {
                    objectName: "reportSent"
                    width: parent.width
                    spacing: 10
                    visible: screen.serviceOk && screen.report === "sent"
                    Icon {
                        id: sentMark
                        name: "check-circle"
                        size: 22
                        color: Theme.colors.accent
                    }
                    StyledText {
                        width: parent.width - sentMark.width - 10
                        textStyle: Theme.type.bodyMedium
                        text: L10n.reportSent
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
                FilledButton {
                    objectName: "sendReport"
                    width: parent.width
                    visible: screen.serviceOk && screen.report !== "sent"
                    iconName: "send"
                    text: L10n.sendReport
                    busy: screen.report === "sending"
                    enabled: screen.report !== "sending"
                    action: screen.send
                }
                StyledText {
                    objectName: "reportError"
                    width: parent.width
                    visible: screen.reportError !== ""
                    textStyle: Theme.type.bodyMedium
                    color: Theme.colors.danger
                    text: screen.reportError
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                StyledText {
                    objectName: "reportPrivacy"
                    width: parent.width
                    visible: screen.serviceOk
                    textStyle: Theme.type.bodySmall
                    color: Theme.colors.textMuted
                    text: L10n.reportPrivacy
                }
                OutlinedButton {
                    objectName: "checkAgain"
                    width: parent.width
                    text: L10n.checkAgain
                    action: screen.run
                }
                TextButton {
                    objectName: "contactSupport"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: screen.serviceOk
                    iconName: "chat"
                    text: L10n.contactSupport
                    action: screen.serviceOk ? screen.openSupport : null
                }
            }
        }
    }
}
