import QtQuick
import Kestrune.Design

// A text whose digits each take the width of the widest digit, so a value that changes every
// second (a timer) keeps its width and does not shift its neighbours.
Row {
    id: tabular

    property string text
    property var textStyle: Theme.type.bodyMedium
    property color color: textStyle.color

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font.family: Theme.fontFamily
        font.pixelSize: tabular.textStyle.size
        font.weight: tabular.textStyle.weight
    }
    // The widest of the ten digits.
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d) widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return Math.ceil(widest)
    }

    Repeater {
        model: tabular.text.split("")
        Text {
            readonly property bool isDigit: modelData >= "0" && modelData <= "9"
            width: isDigit ? tabular.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData
            color: tabular.color
            font.family: Theme.fontFamily
            font.pixelSize: tabular.textStyle.size
            font.weight: tabular.textStyle.weight
            Accessible.ignored: true
        }
    }
}
