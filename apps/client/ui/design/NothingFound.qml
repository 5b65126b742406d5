import QtQuick
import Kestrune.L10n

// The empty result of a picker search.
Column {
    objectName: "nothingFound"
    spacing: 10
    topPadding: 28
    bottomPadding: 28

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "search-globe"
        size: 40
        color: Theme.colors.textFaint
    }
    StyledText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: L10n.noResults
        textStyle: Theme.type.bodyMedium
        color: Theme.colors.textMuted
    }
}
