import QtQuick
import Kestrune.Design

ScreenWindow {
    Flow {
        width: parent.width
        spacing: 12
        Repeater {
            model: ["DE", "am", "RU", "US", "GB", "FR", "ES", "JP", "BR", "CH", "GE", "FI", "NL",
                    "PL", "UA", "KZ", "XK", "ZZ", "", "ABC", "1A"]
            Flag { code: modelData; size: 36 }
        }
    }
    Row {
        spacing: 12
        Repeater {
            model: [24, 32, 34, 48, 64]
            Flag { code: "AM"; size: modelData }
        }
        Flag { code: ""; size: 48 }
    }
}
