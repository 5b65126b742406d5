import QtQuick
import QtQuick.Controls
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// Asks before a device is removed from the account. `confirmed` gives the device's id.
Popup {
    id: dialog

    property string deviceId
    signal confirmed(string id)

    function ask(id) {
        deviceId = id
        open()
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

    background: Rectangle {
        radius: Theme.dialogStyle.radius
        color: Theme.dialogStyle.fill
    }

    contentItem: Column {
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        StyledText {
            id: title
            width: parent.width
            textStyle: Theme.type.titleLarge
            text: L10n.removeDeviceTitle
            Accessible.role: Accessible.Heading
        }
        StyledText {
            width: parent.width
            textStyle: Theme.type.bodyMedium
            color: Theme.colors.textMuted
            text: L10n.removeDeviceText
        }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            TextButton {
                objectName: "confirmRemoveDevice"
                text: L10n.remove
                action: () => { dialog.close(); dialog.confirmed(dialog.deviceId) }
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
