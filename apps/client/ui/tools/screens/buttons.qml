import QtQuick
import Kestrune.Design
import Kestrune.L10n

ScreenWindow {
    FilledButton { width: parent.width; text: L10n.connect; action: () => {} }
    FilledButton { width: parent.width; text: (L10n.localeName, L10n.startTrial(7)); busy: true; action: null }
    OutlinedButton { width: parent.width; text: L10n.retry; iconName: "refresh"; action: () => {} }
    TextButton { anchors.horizontalCenter: parent.horizontalCenter; text: L10n.notWorking; iconName: "help"; action: () => {} }
    Card {
        width: parent.width
        StyledText {
            width: parent.width
            text: L10n.accessEndedText
            textStyle: Theme.type.bodyLarge
        }
    }
}
