import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n

// Shown instead of everything else while this version is no longer allowed. There is no way
// past it: the shell replaces it only when the update controller stops requiring the update.
FocusScope {
    id: screen

    objectName: "updateRequiredScreen"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.updateRequiredTitle

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: content
            width: Math.min(420, screen.width - 48)
            anchors.centerIn: parent
            spacing: 0

            LogoMark {
                Layout.alignment: Qt.AlignHCenter
                size: 64
            }
            StyledText {
                objectName: "updateRequiredTitle"
                Layout.fillWidth: true
                Layout.topMargin: 24
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.type.headlineMedium
                text: L10n.updateRequiredTitle
            }
            StyledText {
                objectName: "updateRequiredText"
                Layout.fillWidth: true
                Layout.topMargin: 12
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.type.bodyLarge
                color: Theme.colors.textMuted
                text: L10n.updateRequiredText
            }
            FilledButton {
                objectName: "updateDownload"
                Layout.fillWidth: true
                Layout.topMargin: 32
                focus: true
                iconName: "download"
                text: L10n.download
                action: () => UpdateDownload.downloadUpdate()
            }
        }
    }
}
