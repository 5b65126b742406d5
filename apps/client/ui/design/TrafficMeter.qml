import QtQuick
import Kestrune.L10n

// Live download and upload speeds with their sparklines and the data used by this connection.
// Reads the engine's counters once a second (and right after the first frame); shows nothing
// until the first reading. Lives only while connected, so every connection starts empty.
Item {
    id: meter

    property QtObject vpn: null
    property int historyLength: 30

    property var previous: null
    property real previousTime: 0
    property var shown: null
    property var downHistory: []
    property var upHistory: []
    readonly property alias pollTimer: poll
    readonly property var guard: ({ alive: true })

    implicitWidth: 320
    implicitHeight: shown ? column.implicitHeight : 0

    // Adds one reading taken at `now` (ms): speeds from the previous one, histories capped.
    function takeReading(counters, now) {
        if (!counters) return
        if (previous && previousTime > 0) {
            const seconds = Math.floor(now - previousTime) / 1000
            if (seconds > 0) {
                const down = Math.max(0, (counters.down - previous.down) / seconds)
                const up = Math.max(0, (counters.up - previous.up) / seconds)
                downHistory = downHistory.slice(downHistory.length >= historyLength ? 1 : 0).concat([down])
                upHistory = upHistory.slice(upHistory.length >= historyLength ? 1 : 0).concat([up])
            }
        }
        previous = counters
        previousTime = now
        shown = counters
    }

    function read() {
        if (!vpn) return
        const token = guard
        vpn.traffic().then(counters => {
            if (token.alive) takeReading(counters, Date.now())
        })
    }

    function speedText(history) {
        return history.length === 0 ? "—"
             : TrafficFormat.formatSpeed(L10n, L10n.localeName, history[history.length - 1])
    }

    Timer {
        id: poll
        interval: 1000
        repeat: true
        running: meter.vpn !== null
        onTriggered: meter.read()
    }
    Component.onCompleted: Qt.callLater(read)
    Component.onDestruction: guard.alive = false

    Column {
        id: column
        visible: meter.shown !== null
        width: parent.width
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            SpeedTile {
                objectName: "downloadTile"
                width: (parent.width - parent.spacing) / 2
                icon: "arrow-down"
                label: L10n.downloadLabel
                value: meter.speedText(meter.downHistory)
                history: meter.downHistory
                tint: Theme.colors.accent
            }
            SpeedTile {
                objectName: "uploadTile"
                width: (parent.width - parent.spacing) / 2
                icon: "arrow-up"
                label: L10n.uploadLabel
                value: meter.speedText(meter.upHistory)
                history: meter.upHistory
                tint: Theme.mix("#FF2F8FD8", "#FFA9DEFF", Theme.darkness)
            }
        }
        StyledText {
            objectName: "dataUsed"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: meter.shown
                  ? L10n.dataUsed(TrafficFormat.formatSize(L10n, L10n.localeName,
                                                          meter.shown.up + meter.shown.down))
                  : ""
            textStyle: Theme.type.bodySmall
            color: Theme.colors.textMuted
        }
    }
}
