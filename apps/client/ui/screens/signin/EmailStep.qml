import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The first step: the address the code goes to, or Telegram instead.
FocusScope {
    id: step

    // The screen that keeps the address across steps.
    required property Item host
    readonly property var flow: AppScope.signIn

    objectName: "emailStep"
    implicitHeight: column.implicitHeight
    focus: true

    function send() { flow.sendCode(emailField.text) }
    Component.onCompleted: emailField.input.forceActiveFocus()

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        StepTitle {
            Layout.fillWidth: true
            text: L10n.signInTitle
        }
        StyledText {
            Layout.fillWidth: true
            Layout.topMargin: 6
            color: Theme.colors.textMuted
            text: L10n.signInSubtitle
        }
        FormField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            Layout.topMargin: 20
            focus: true
            label: L10n.emailLabel
            hasError: step.host.errorShown
            text: step.host.emailText
            input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                    | Qt.ImhNoPredictiveText
            input.onTextEdited: {
                step.host.emailText = input.text
                step.host.dismissError()
            }
            input.KeyNavigation.tab: sendButton
            onSubmitted: step.send()
        }
        ErrorLine {
            Layout.fillWidth: true
            Layout.topMargin: visible ? 10 : 0
            text: (L10n.localeName, step.host.errorShown ? step.flow.error : "")  // follows the language
        }
        FilledButton {
            id: sendButton
            objectName: "sendCodeButton"
            Layout.fillWidth: true
            Layout.topMargin: 18
            text: L10n.sendCode
            busy: step.flow.busy && !step.host.telegramStarting
            action: step.flow.busy ? null : () => step.send()
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            spacing: 12
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider.color }
            StyledText {
                color: Theme.colors.textMuted
                text: L10n.orSeparator
                wrapMode: Text.NoWrap
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider.color }
        }
        OutlinedButton {
            objectName: "telegramButton"
            Layout.fillWidth: true
            text: L10n.continueWithTelegram
            iconName: "send"
            busy: step.flow.busy && step.host.telegramStarting
            action: step.flow.busy ? null : () => step.host.startTelegram()
        }
    }
}
