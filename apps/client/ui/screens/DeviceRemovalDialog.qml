import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// Asks before a device leaves the account and removes it once confirmed. Cancel, Escape or a
// click outside keep it. `confirmed` tells that a removal starts; `removingId` names the device
// while the server works; the end gives `removed` with the account's devices as they are now
// ({limit, devices}) or `failed` with the text to show.
Popup {
    id: dialog

    property string deviceId
    property string removingId: ""
    signal confirmed(string id)
    signal removed(var devices)
    signal failed(string message)

    // A removal outlives the dialog (its screen may go first): its end is then dropped.
    readonly property var guard: ({ alive: true })

    function ask(id) {
        deviceId = id
        open()
    }
    function remove(id) {
        removingId = id
        confirmed(id)
        const life = guard
        AccountScope.removeDeviceAsync(id).then(outcome => {
            if (!life.alive) return
            removingId = ""
            if (outcome.ok) removed(outcome.value)
            else failed(outcome.message)
        })
    }

    objectName: "removeDeviceDialog"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 48 : 360, 400)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 24
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.55 : 0.32) }
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    Component.onDestruction: guard.alive = false

    background: Rectangle {
        radius: Theme.dialogStyle.radius
        color: Theme.dialogStyle.fill
    }

    contentItem: ColumnLayout {
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        StyledText {
            id: title
            Layout.fillWidth: true
            textStyle: Theme.type.titleLarge
            text: L10n.removeDeviceTitle
            Accessible.role: Accessible.Heading
        }
        StyledText {
            Layout.fillWidth: true
            color: Theme.colors.textMuted
            text: L10n.removeDeviceText
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 6
            layoutDirection: Qt.RightToLeft
            spacing: 8
            TextButton {
                objectName: "confirmRemoveDevice"
                text: L10n.remove
                action: () => { dialog.close(); dialog.remove(dialog.deviceId) }
                KeyNavigation.tab: cancelButton
            }
            TextButton {
                id: cancelButton
                objectName: "cancelRemoveDevice"
                text: L10n.cancel
                action: () => dialog.close()
            }
        }
    }
}
