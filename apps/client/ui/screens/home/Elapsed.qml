import QtQuick
import Kestrune.Design

// The time since `since` (Unix milliseconds) as hours, minutes and seconds of at least two
// digits joined by ":" (hours are not wrapped at a day). Redraws every second while shown.
TabularText {
    id: elapsed

    property var since: null
    property real now: Date.now()
    readonly property alias ticker: ticker

    objectName: "elapsed"
    text: format(Math.max(0, Math.floor((now - Number(since)) / 1000)))
    textStyle: Theme.type.titleMedium
    color: Theme.colors.textMuted

    function pad(n) { return n < 10 ? "0" + n : String(n) }
    function format(seconds) {
        const h = Math.floor(seconds / 3600)
        const m = Math.floor(seconds % 3600 / 60)
        const s = seconds % 60
        return pad(h) + ":" + pad(m) + ":" + pad(s)
    }

    Timer {
        id: ticker
        interval: 1000
        repeat: true
        running: elapsed.visible && elapsed.since !== null
        triggeredOnStart: true
        onTriggered: elapsed.now = Date.now()
    }
}
