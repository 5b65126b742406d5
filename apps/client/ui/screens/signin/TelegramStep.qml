import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// While the login waits for a confirmation in the Telegram bot; the flow polls every two
// seconds and when the window is active again.
FocusScope {
    id: step

    required property Item host
    readonly property var flow: AppScope.signIn

    objectName: "telegramStep"
    implicitHeight: column.implicitHeight
    focus: true

    Component.onCompleted: againButton.forceActiveFocus()

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        StepTitle {
            Layout.fillWidth: true
            text: L10n.telegramWaitTitle
        }
        StyledText {
            Layout.fillWidth: true
            Layout.topMargin: 6
            color: Theme.colors.textMuted
            text: L10n.telegramWaitText
        }
        ProgressRing {
            objectName: "telegramWaiting"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 22
            Layout.bottomMargin: 22
            size: 28
            lineWidth: 2.6
            color: Theme.colors.accent
            Accessible.name: L10n.telegramWaitTitle
        }
        OutlinedButton {
            id: againButton
            objectName: "openTelegramButton"
            Layout.fillWidth: true
            focus: true
            text: L10n.openTelegramAgain
            iconName: "send"
            action: () => step.flow.openTelegram()
        }
        TextButton {
            objectName: "useEmailButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: L10n.useEmailInstead
            action: () => step.flow.stopTelegram()
        }
    }
}
