import QtQuick

// The fifteen colours and the three-stop page gradient of one theme.
QtObject {
    property color background
    property color surfaceLow
    property color card
    property color surfaceHigh
    property color text
    property color textMuted
    property color textFaint
    property color hairline
    property color border
    property color accent
    property color accentSoft
    property color danger
    property color warning
    property color warningSoft
    property color glow
    property var backdrop
}
