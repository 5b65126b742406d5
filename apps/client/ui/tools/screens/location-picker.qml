import QtQuick
import Kestrune.Design

ScreenWindow {
    fullWindow: true
    settleMs: 900
    ready: picker.opened && picker.listing.entries.length > 0 && !idleLatency.measuring
    LocationPicker {
        id: picker
        vpn: idleVpn
        latency: idleLatency
        Component.onCompleted: open()
    }
}
