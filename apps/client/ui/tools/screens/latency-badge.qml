import QtQuick
import Kestrune.Design

ScreenWindow {
    Repeater {
        model: [42, 149, 150, 299, 300, 1250, null]
        LatencyBadge { ms: modelData }
    }
}
