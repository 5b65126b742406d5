pragma Singleton
import QtQuick
import Kestrune.Design

// Motion helpers shared by every screen.
QtObject {
    // True when the desktop asks applications not to animate: entrances and switches are then
    // immediate and no delay timers run. Tests may assign it.
    property bool reduceMotion: DesktopMotion.reduceMotion

    // Entrance delay of the index-th item of a list, in milliseconds.
    function stagger(index, maxMs, stepMs) {
        const max = maxMs === undefined ? 450 : maxMs
        const step = stepMs === undefined ? 45 : stepMs
        return Math.max(0, Math.min(max, index * step))
    }
}
