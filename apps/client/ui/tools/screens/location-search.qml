import QtQuick
import Kestrune.Design

ScreenWindow {
    fullWindow: true
    settleMs: 900
    ready: picker.opened && picker.listing.entries.length > 0 && !onlineLatency.measuring
    LocationPicker {
        id: picker
        vpn: onlineVpn
        latency: onlineLatency
        onOpened: searchText.text = "an"
        Component.onCompleted: open()
        property Item searchText: findSearch(contentItem)
        function findSearch(item) {
            if (item.objectName === "searchField") return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findSearch(item.children[i])
                if (found) return found
            }
            return null
        }
    }
}
