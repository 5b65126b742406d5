import QtQuick
import Kestrune.L10n

// What web sites see of the user: the address of the last trace, its flag and whether it was
// taken through the tunnel. Checks 300 ms after the VPN settles (1,200 ms once a check has
// succeeded), and when pressed.
Pressable {
    id: card

    property QtObject vpn: null
    property QtObject fetcher: null

    property var result: null
    // Whether `result` was taken while connected; null until a check has succeeded.
    property var throughTunnel: null
    property bool checking: false
    property bool failed: false
    property string lastState: ""
    readonly property alias checkTimer: checkTimer
    readonly property var guard: ({ alive: true })

    readonly property var connectedServer: vpn && vpn.state === "connected" ? vpn.server : null
    readonly property string valueText: !result ? "—"
        : result.ip + (connectedServer && result.country
                       && result.country === connectedServer.countryCode
                       ? " · " + connectedServer.name : "")
    readonly property string statusText: failed ? L10n.ipUnknown
        : !result ? "…"
        : throughTunnel ? L10n.ipHidden : L10n.ipVisible

    objectName: "ipCard"
    action: checking ? null : check
    pressedScale: 0.98
    focusRadius: Theme.shape.card
    accessibleName: L10n.whatSitesSee + ": " + valueText + ". " + statusText

    function react() {
        if (!vpn) return
        const state = vpn.state
        if (state === lastState) return
        lastState = state
        if (state !== "connected" && state !== "disconnected") return
        checkTimer.stop()
        checkTimer.interval = throughTunnel === null ? 300 : 1200
        checkTimer.start()
    }

    function check() {
        if (checking || !fetcher) return
        const connected = vpn !== null && vpn.state === "connected"
        checking = true
        failed = false
        const token = guard
        fetcher.fetch(connected).then(text => {
            if (!token.alive) return
            const parsed = TraceParser.parseTrace(text)
            checking = false
            if (!parsed) {
                failed = true
            } else {
                result = parsed
                throughTunnel = connected
            }
        })
    }

    Timer {
        id: checkTimer
        onTriggered: card.check()
    }
    Connections {
        target: card.vpn
        function onChanged() { card.react() }
    }
    Component.onCompleted: react()
    Component.onDestruction: guard.alive = false

    Rectangle {
        implicitWidth: 360
        implicitHeight: Math.max(72, content.implicitHeight + 32)
        radius: Theme.cardStyle.radius
        color: Theme.cardStyle.fill
        border.width: 1
        border.color: Theme.cardStyle.outline

        Row {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            spacing: 14

            Flag {
                anchors.verticalCenter: parent.verticalCenter
                code: card.result && card.result.country ? card.result.country : ""
                size: 34
            }

            Column {
                width: parent.width - 34 - 24 - 2 * parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                StyledText {
                    width: parent.width
                    text: L10n.whatSitesSee
                    textStyle: Theme.type.labelMedium
                    color: Theme.colors.textMuted
                }
                StyledText {
                    id: value
                    objectName: "ipValue"
                    width: parent.width
                    text: card.valueText
                    textStyle: Theme.type.titleMedium
                    wrapMode: Text.WrapAnywhere
                    onTextChanged: if (!Motion.reduceMotion) fade.restart()
                    NumberAnimation {
                        id: fade
                        target: value; property: "opacity"; from: 0.15; to: 1; duration: 300
                        easing.type: Easing.OutCubic
                    }
                }
                Row {
                    width: parent.width
                    spacing: 6
                    Icon {
                        anchors.top: parent.top
                        anchors.topMargin: 1
                        visible: card.failed || card.result !== null
                        name: card.failed ? "help" : card.throughTunnel ? "shield" : "eye"
                        size: 16
                        color: card.failed ? Theme.colors.textMuted
                             : card.throughTunnel ? Theme.colors.accent : Theme.colors.warning
                    }
                    StyledText {
                        objectName: "ipStatus"
                        width: parent.width - 22
                        text: card.statusText
                        textStyle: Theme.type.bodySmall
                        color: card.failed || !card.result ? Theme.colors.textMuted
                             : card.throughTunnel ? Theme.colors.accent : Theme.colors.warning
                    }
                }
            }

            Item {
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                ProgressRing {
                    anchors.centerIn: parent
                    size: 20
                    visible: card.checking
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !card.checking
                    name: "refresh"
                    size: 20
                    color: Theme.colors.textMuted
                }
            }
        }
    }
}
