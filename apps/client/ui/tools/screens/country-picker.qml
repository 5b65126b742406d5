import QtQuick
import Kestrune.Design

ScreenWindow {
    fullWindow: true
    settleMs: 900
    ready: picker.opened
    CountryPicker {
        id: picker
        Component.onCompleted: show(sandboxCountries, "DE")
    }
}
