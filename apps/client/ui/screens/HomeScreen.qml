import QtQuick
import QtQuick.Controls
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// The signed-in user's page: the state of the account's access and, while it is active, the
// VPN's control panel. At its first frame it marks the intro as seen, checks the connected
// server's keys, and connects by itself (auto-connect) or measures the locations; when the app
// comes back to the foreground it refreshes the account and the update offer.
FocusScope {
    id: home

    objectName: "homeScreen"
    focus: true

    // The account record while signed in. Once the session has gone the shell fades this screen
    // out: it keeps the record it showed, so its card does not turn to the offline one on the way.
    property var me: null
    Binding on me {
        when: AppScope.session.signedIn
        value: AppScope.session.me
        restoreMode: Binding.RestoreNone
    }
    readonly property var subscription: me ? me.subscription : null
    readonly property bool accessActive: subscription !== null && subscription !== undefined
                                         && subscription.active
    // The main card, first match: no account record, a trial to take, no access, active access.
    readonly property string cardKey: !me ? "offline"
        : !subscription ? (me.trialAvailable ? "trial" : "ended")
        : subscription.active ? "connect" : "ended"
    property bool refreshing: false
    // Where pages are pushed: the shell's navigator.
    property var navigator: ApplicationWindow.window ? ApplicationWindow.window.navigator : null
    readonly property var guard: ({ alive: true })
    readonly property alias mainSwitcher: switcher
    property bool started: false
    property int lastAppState: Qt.application.state

    Accessible.role: Accessible.Pane
    Accessible.name: L10n.connectionTitle

    function push(fileName) {
        if (!navigator) return false
        const component = Qt.createComponent(Qt.resolvedUrl(fileName))
        if (component.status !== Component.Ready) {
            console.warn("home: cannot open", fileName, component.errorString())
            return false
        }
        navigator.push(component)
        return true
    }
    function openCheck() { push("CheckScreen.qml") }
    function openAccount() { push("AccountScreen.qml") }
    function openPlans() { AppScope.openPlansAsync(AppScope.language) }

    // The latencies of the locations, only while disconnected with active access.
    function measureLocations() {
        const vpn = VpnScope.vpn
        if (vpn.state !== "disconnected" || !accessActive) return
        const page = guard
        vpn.loadServers().then(outcome => {
            if (page.alive && outcome.ok) VpnScope.latency.measureLocations()
        })
    }
    function openConnected() {
        const page = guard
        VpnScope.whenReady().then(() => {
            if (!page.alive) return
            const vpn = VpnScope.vpn
            if (VpnScope.autoConnect && vpn.state !== "connected" && vpn.state !== "connecting"
                    && !vpn.busy && vpn.problem === "" && accessActive) {
                VpnScope.connect()
                return
            }
            measureLocations()
        })
    }
    function firstFrame() {
        if (started) return
        started = true
        AppScope.onboarding.markSeenAsync(true)
        VpnScope.reconnectIfKeysChangedAsync()
        openConnected()
    }
    function refresh() {
        AppScope.updates.checkAsync(false)
        refreshing = true
        const page = guard
        AppScope.session.refreshAsync().then(outcome => {
            if (!page.alive) return
            refreshing = false
            if (outcome.ok) VpnScope.reconnectIfKeysChangedAsync()
        })
    }

    function componentFor(key) {
        switch (key) {
        case "offline": return offline
        case "trial": return trial
        case "ended": return ended
        default: return connect
        }
    }
    // A change of card cross-fades; the component is set before the key that shows it.
    function showCard() {
        if (switcher.key === cardKey) return
        switcher.component = componentFor(cardKey)
        switcher.key = cardKey
    }
    onCardKeyChanged: showCard()

    Component.onCompleted: {
        showCard()
        if (Window.window) frameWatch.target = Window.window
        else Qt.callLater(firstFrame)
    }
    Component.onDestruction: guard.alive = false
    Connections {
        id: frameWatch
        target: null
        function onFrameSwapped() {
            frameWatch.target = null
            home.firstFrame()
        }
    }
    // Back in the foreground after having left it: the account and the offer may have changed.
    Connections {
        target: Qt.application
        function onStateChanged() {
            const state = Qt.application.state
            if (state === Qt.ApplicationActive && home.lastAppState !== Qt.ApplicationActive
                    && home.started)
                home.refresh()
            home.lastAppState = state
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.colors.backdrop[0] }
            GradientStop { position: 0.5; color: Theme.colors.backdrop[1] }
            GradientStop { position: 1; color: Theme.colors.backdrop[2] }
        }
    }

    TopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        openAccount: home.openAccount
    }

    Flickable {
        id: scroller
        objectName: "homeScroller"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Keeps the item that Tab reached in view.
        function reveal(item) {
            if (!item || !column.contains(column.mapFromItem(item, 0, 0))) return
            const top = item.mapToItem(column, 0, 0).y
            const bottom = top + item.height
            if (top < contentY) contentY = Math.max(0, top - 12)
            else if (bottom > contentY + height)
                contentY = Math.min(contentHeight - height, bottom - height + 12)
        }
        Connections {
            target: home.Window.window
            function onActiveFocusItemChanged() {
                const item = home.Window.window.activeFocusItem
                if (item && item !== home) scroller.reveal(item)
            }
        }

        Column {
            id: column
            width: Math.min(460, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: 8
            spacing: 16

            // The update offer appears and goes with a size animation.
            Item {
                width: parent.width
                height: AppScope.updates.offered ? updateCard.implicitHeight : 0
                visible: height > 0
                clip: true
                Behavior on height {
                    enabled: !Motion.reduceMotion
                    NumberAnimation { duration: 300; easing.type: Easing.OutCubic }
                }
                UpdateCard {
                    id: updateCard
                    width: parent.width
                }
            }

            SoftSwitcher {
                id: switcher
                objectName: "mainCard"
                width: parent.width
                height: currentItem ? currentItem.implicitHeight : 0
                duration: 420
            }
        }
    }

    Component {
        id: offline
        Offline {
            retry: home.refresh
            busy: home.refreshing
        }
    }
    Component {
        id: trial
        TrialCard {
            accountCountry: home.me ? home.me.country : null
        }
    }
    Component {
        id: ended
        AccessEnded {
            openPlans: home.openPlans
            retry: home.refresh
            busy: home.refreshing
        }
    }
    Component {
        id: connect
        ConnectView {
            subscription: home.subscription
            openCheck: home.openCheck
            openPlans: home.openPlans
            openAccount: home.openAccount
        }
    }
}
