import QtQuick
import Kestrune.L10n

// Three signal bars and the latency in milliseconds; `ms` null means "could not be reached".
Row {
    id: badge

    property var ms: null

    readonly property bool known: ms !== null && ms !== undefined
    readonly property int litBars: !known ? 0 : ms < 150 ? 3 : ms < 300 ? 2 : 1
    readonly property string label: known ? (L10n.localeName, L10n.latencyMs(ms)) : "—"

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Repeater {
            model: 3
            Rectangle {
                objectName: "latencyBar" + index
                readonly property bool lit: index < badge.litBars
                width: 4
                height: [6, 10, 14][index]
                // Bottoms on the tallest bar's by position rather than by an anchor: the bars
                // belong to the Repeater and outlive the Row around them when a list of badges
                // goes, and an anchor to a parent that is gone reads null.
                y: 14 - height
                radius: 1
                color: !lit ? Theme.colors.border
                     : badge.litBars === 1 ? Theme.colors.warning : Theme.colors.accent
                Behavior on color {
                    enabled: !Motion.reduceMotion
                    ColorAnimation { duration: [250, 370, 490][index] }
                }
            }
        }
    }

    StyledText {
        anchors.verticalCenter: parent.verticalCenter
        objectName: "latencyText"
        text: badge.label
        textStyle: Theme.type.labelMedium
        color: Theme.colors.textMuted
        wrapMode: Text.NoWrap
    }
}
