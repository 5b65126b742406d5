import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The second step: the six digits from the e-mail, a new code after the countdown, or back to
// the address.
FocusScope {
    id: step

    required property Item host
    readonly property var flow: AppScope.signIn
    readonly property int secondsLeft: flow.resendSeconds
    readonly property alias codeField: codeField

    objectName: "codeStep"
    implicitHeight: column.implicitHeight
    focus: true

    function verify() { flow.verify(codeField.text) }
    Component.onCompleted: codeField.focusInput()

    Connections {
        target: step.flow
        // A new code went out: the boxes start empty and take the keyboard.
        function onCodeSent() {
            codeField.clear()
            codeField.focusInput()
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        StepTitle {
            Layout.fillWidth: true
            text: L10n.codeTitle
        }
        StyledText {
            objectName: "codeSentText"
            Layout.fillWidth: true
            Layout.topMargin: 6
            color: Theme.colors.textMuted
            text: (L10n.localeName, L10n.codeSent(step.flow.email))
        }
        CodeField {
            id: codeField
            objectName: "codeField"
            Layout.fillWidth: true
            Layout.topMargin: 20
            focus: true
            label: L10n.codeLabel
            length: 6
            enabled: !step.flow.busy
            hasError: step.host.errorShown
            onEdited: step.host.dismissError()
            onCompleted: step.verify()
            onSubmitted: step.verify()
            input.KeyNavigation.tab: signInButton
        }
        ErrorLine {
            Layout.fillWidth: true
            Layout.topMargin: visible ? 10 : 0
            text: (L10n.localeName, step.host.errorShown ? step.flow.error : "")  // follows the language
        }
        FilledButton {
            id: signInButton
            objectName: "signInButton"
            Layout.fillWidth: true
            Layout.topMargin: 18
            text: L10n.signIn
            busy: step.flow.busy
            action: step.flow.busy || codeField.text.length !== 6 ? null : () => step.verify()
        }
        RowLayout {
            id: links
            // Each link gets at most half of what the two spacings leave, so the row never
            // grows wider than the card.
            readonly property real half: (column.width - 2 * spacing) / 2
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            TextButton {
                objectName: "resendButton"
                Layout.maximumWidth: links.half
                text: step.secondsLeft >= 1 ? (L10n.localeName, L10n.resendIn(step.secondsLeft))
                                            : L10n.resendCode
                action: step.secondsLeft >= 1 || step.flow.busy ? null
                                                                 : () => step.flow.sendCode(step.host.emailText)
            }
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "changeEmailButton"
                Layout.maximumWidth: links.half
                text: L10n.changeEmail
                action: step.flow.busy ? null : () => step.flow.changeEmail()
            }
        }
    }
}
