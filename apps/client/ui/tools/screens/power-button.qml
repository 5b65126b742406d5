import QtQuick
import Kestrune.Design
import Kestrune.L10n

ScreenWindow {
    Grid {
        columns: 2
        spacing: 16
        Repeater {
            model: [["disconnected", "statusDisconnected"], ["connecting", "statusConnecting"],
                    ["connected", "statusConnected"], ["disconnecting", "statusDisconnecting"]]
            Column {
                spacing: 6
                width: 198
                PowerButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 190
                    connectionState: modelData[0]
                    label: L10n.connect
                    action: () => {}
                }
                StyledText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n[modelData[1]]
                    textStyle: Theme.type.titleMedium
                    color: modelData[0] === "connected" ? Theme.colors.accent : Theme.colors.text
                }
            }
        }
    }
}
