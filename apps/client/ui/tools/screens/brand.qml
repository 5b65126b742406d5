import QtQuick
import Kestrune.Design

ScreenWindow {
    Logo {}
    Row {
        spacing: 20
        LogoMark { size: 64 }
        LogoMark { size: 40 }
        LogoMark { size: 24 }
    }
}
