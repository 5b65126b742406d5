import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n

// The notice of an optional update that the home screen shows while one is offered: "Later"
// dismisses that version for good, "Download" opens the installer.
Card {
    id: card

    objectName: "updateCard"
    implicitWidth: 400
    implicitHeight: layout.implicitHeight + 2 * padding - 8
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    GridLayout {
        id: layout
        width: card.width - 2 * card.padding
        columns: 2
        columnSpacing: 14
        rowSpacing: 6

        Icon {
            Layout.rowSpan: 2
            Layout.alignment: Qt.AlignTop
            name: "system-update"
            size: 24
            color: Theme.colors.accent
        }
        StyledText {
            id: title
            objectName: "updateTitle"
            Layout.fillWidth: true
            textStyle: Theme.type.titleMedium
            text: (L10n.localeName, L10n.updateTitle(AppScope.updates.offerVersion))
        }
        StyledText {
            objectName: "updateText"
            Layout.fillWidth: true
            textStyle: Theme.type.bodyMedium
            color: Theme.colors.textMuted
            text: L10n.updateText
        }
        RowLayout {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 4
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "updateLater"
                Layout.maximumWidth: (card.width - 40) / 2
                text: L10n.later
                action: () => AppScope.updates.dismissAsync()
            }
            TextButton {
                objectName: "updateDownloadButton"
                Layout.maximumWidth: (card.width - 40) / 2
                text: L10n.download
                action: () => UpdateDownload.downloadUpdate()
            }
        }
    }
}
