import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// Redeems a promo or gift code. A wrong code keeps the dialog open with the reason under the
// field; a good one closes it and `redeemed` gives {days, expiresAt}.
Popup {
    id: dialog

    property bool busy: false
    property string error: ""
    signal redeemed(var result)

    function apply() {
        const code = field.text.trim()
        if (code === "" || busy) return
        busy = true
        error = ""
        AppScope.session.redeemCodeAsync(code).then(outcome => {
            if (!dialog) return
            busy = false
            if (outcome.ok) {
                close()
                redeemed(outcome.value)
            } else {
                error = outcome.message
                field.input.forceActiveFocus()
            }
        })
    }

    objectName: "codeDialog"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 360, 420)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 24
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.32) }
    onAboutToShow: {
        field.text = ""
        error = ""
        busy = false
    }
    onOpened: field.input.forceActiveFocus()

    background: Rectangle {
        radius: Theme.dialogStyle.radius
        color: Theme.dialogStyle.fill
    }

    contentItem: ColumnLayout {
        spacing: 16
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        StyledText {
            id: title
            Layout.fillWidth: true
            textStyle: Theme.type.titleLarge
            text: L10n.haveCode
            Accessible.role: Accessible.Heading
        }
        Column {
            Layout.fillWidth: true
            spacing: 8
            FormField {
                id: field
                objectName: "redeemCodeField"
                width: parent.width
                label: L10n.codeLabel
                hasError: dialog.error !== ""
                enabled: !dialog.busy
                input.inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                // Letters come out as capitals, as the field shows them and codes are written.
                input.onTextEdited: {
                    dialog.error = ""
                    const upper = input.text.toUpperCase()
                    if (upper !== input.text) {
                        const at = input.cursorPosition
                        input.text = upper
                        input.cursorPosition = at
                    }
                }
                input.KeyNavigation.tab: cancelButton
                onSubmitted: dialog.apply()
            }
            StyledText {
                objectName: "codeDialogError"
                width: parent.width
                visible: dialog.error !== ""
                color: Theme.colors.danger
                maximumLineCount: 3
                elide: Text.ElideRight
                text: dialog.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
        Flow {
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 8
            FilledButton {
                id: applyButton
                objectName: "codeApplyButton"
                text: L10n.codeApply
                busy: dialog.busy
                action: dialog.busy || field.text.trim() === "" ? null : () => dialog.apply()
            }
            TextButton {
                id: cancelButton
                objectName: "codeCancelButton"
                text: L10n.cancel
                action: dialog.busy ? null : () => dialog.close()
                KeyNavigation.tab: applyButton
            }
        }
    }
}
