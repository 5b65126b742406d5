import QtQuick
import Kestrune.Screens
import Kestrune.Design

// The account's devices, one row each in list order, with dividers between. Removing one asks
// first; the server's new list goes to `replaced`, a failure's text to `failed`.
Column {
    id: list

    // {limit, devices: [...]}
    property var devices
    signal replaced(var list)
    signal failed(string message)

    DeviceRemovalDialog {
        id: confirm
        onRemoved: value => list.replaced(value)
        onFailed: message => list.failed(message)
    }

    Repeater {
        model: list.devices ? list.devices.devices : []
        Column {
            required property var modelData
            required property int index
            width: list.width
            TileDivider { visible: index > 0 }
            DeviceTile {
                device: modelData
                removing: confirm.removingId === modelData.id
                onRemoveRequested: confirm.ask(modelData.id)
            }
        }
    }
}
