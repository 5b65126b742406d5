import QtQuick
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// The control panel while the access is active: the access chip, the power button over its
// glow, the state and time, notes and traffic while connected, the problem of the last attempt,
// the location, favourites, the address card and "Not working?".
Item {
    id: view

    property var subscription: null
    property var openCheck: null
    property var openPlans: null
    property var openAccount: null

    readonly property QtObject vpn: VpnScope.vpn
    readonly property string connectionState: vpn.state
    readonly property bool connected: connectionState === "connected"
    readonly property real glowStrength: connected ? 1
        : connectionState === "disconnected" ? 0 : 0.45
    readonly property string stateTitle: {
        switch (connectionState) {
        case "connected": return L10n.statusConnected
        case "connecting": return L10n.statusConnecting
        case "disconnecting": return L10n.statusDisconnecting
        default: return L10n.statusDisconnected
        }
    }

    objectName: "connectView"
    // As wide as the page's column (which is at most 460), whatever its children ask for.
    implicitWidth: 460
    implicitHeight: body.implicitHeight

    Column {
    id: body
    width: view.width
    spacing: 16

    AccessChip {
        anchors.horizontalCenter: parent.horizontalCenter
        subscription: view.subscription
        openPlans: view.openPlans
        openAccount: view.openAccount
    }

    Item {
        width: parent.width
        height: 272
        GlowHalo {
            objectName: "powerGlow"
            anchors.centerIn: parent
            diameter: 340
            opacity: view.glowStrength
            Behavior on opacity {
                enabled: !Motion.reduceMotion
                NumberAnimation { duration: 800; easing.type: Easing.InOutQuad }
            }
        }
        PowerButton {
            id: power
            anchors.centerIn: parent
            size: 232
            connectionState: view.connectionState
            label: view.connected || view.connectionState === "connecting" || view.vpn.busy
                   ? L10n.disconnect : L10n.connect
            action: view.connectionState === "disconnecting" ? null : () => view.vpn.toggle()
        }
    }

    Column {
        width: parent.width
        spacing: 4
        CrossFadeText {
            objectName: "stateTitle"
            width: parent.width
            textStyle: Theme.type.titleLarge
            color: view.connected ? Theme.colors.accent : Theme.colors.text
            text: view.stateTitle
        }
        // One line under the state, its height kept so nothing below moves when it changes.
        Item {
            width: parent.width
            implicitHeight: Math.max(elapsed.implicitHeight, hint.implicitHeight)
            Elapsed {
                id: elapsed
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.connected && view.vpn.since !== null && view.vpn.since !== undefined
                since: visible ? view.vpn.since : null
            }
            StyledText {
                id: hint
                objectName: "tapToConnect"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: view.connectionState === "disconnected"
                textStyle: Theme.type.bodyMedium
                color: Theme.colors.textMuted
                text: L10n.tapToConnect
            }
        }
    }

    // Notes and traffic, only while connected; the block grows and shrinks.
    Item {
        id: live
        width: parent.width
        height: view.connected ? liveLoader.implicitHeight : 0
        visible: height > 0
        clip: true
        Behavior on height {
            enabled: !Motion.reduceMotion
            NumberAnimation { duration: 350; easing.type: Easing.OutCubic }
        }
        Loader {
            id: liveLoader
            width: parent.width
            active: view.connected
            sourceComponent: Column {
                spacing: 14
                Item {
                    width: parent.width
                    implicitHeight: notes.implicitHeight
                    Flow {
                        id: notes
                        objectName: "notes"
                        // As wide as its notes where they fit in one row, else as the widest
                        // note, so the notes stay centred.
                        readonly property var widths: {
                            let total = 0, widest = 0
                            for (let i = 0; i < children.length; ++i) {
                                const w = children[i].implicitWidth
                                if (!children[i].visible || w <= 0) continue
                                total += w + (total > 0 ? spacing : 0)
                                widest = Math.max(widest, w)
                            }
                            return { total: total, widest: widest }
                        }
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: widths.total <= parent.width ? widths.total
                                                            : Math.min(parent.width, widths.widest)
                        spacing: 8
                        // The notes by name; a string, so the list is rebuilt only when it changes.
                        readonly property string names: (view.vpn.directRouting ? "route," : "")
                                                        + (view.vpn.adsBlocked ? "shield," : "") + "lock"
                        readonly property var texts: ({ route: L10n.smartRouting, shield: L10n.adsBlocked,
                                                        lock: L10n.encrypted })
                        Repeater {
                            model: notes.names.split(",")
                            Note {
                                required property string modelData
                                required property int index
                                objectName: "note-" + modelData
                                iconName: modelData
                                text: notes.texts[modelData]
                                maxWidth: view.width
                                delay: Math.min(450, index * 90)
                            }
                        }
                    }
                }
                TrafficMeter {
                    objectName: "trafficMeter"
                    width: parent.width
                    vpn: view.vpn
                }
            }
        }
    }

    Loader {
        objectName: "problemSlot"
        width: parent.width
        active: view.vpn.problem !== ""
        visible: active
        sourceComponent: ProblemCard {
            problem: view.vpn.problem
            openCheck: view.openCheck
        }
    }

    LocationTile {
        width: parent.width
        vpn: view.vpn
        latency: VpnScope.latency
        openPicker: () => picker.open()
    }

    FavouriteChips {
        width: parent.width
        visible: view.vpn.favourites.length > 0
        height: visible ? implicitHeight : 0
        vpn: view.vpn
    }

    IpCard {
        width: parent.width
        vpn: view.vpn
        fetcher: VpnScope.trace
    }

    TextButton {
        objectName: "notWorking"
        anchors.horizontalCenter: parent.horizontalCenter
        iconName: "help"
        text: L10n.notWorking
        action: view.openCheck
    }

    }

    LocationPicker {
        id: picker
        vpn: view.vpn
        latency: VpnScope.latency
    }
}
