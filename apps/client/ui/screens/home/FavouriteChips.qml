import QtQuick
import Kestrune.Design

// The favourite locations as a row of chips that scrolls sideways. The chip of the chosen
// location is highlighted and inert; another one chooses its location.
Flickable {
    id: chips

    property QtObject vpn: null

    readonly property var favourites: vpn ? vpn.favourites : []
    readonly property var location: vpn ? vpn.location : null

    objectName: "favouriteChips"
    implicitHeight: row.implicitHeight + 8
    contentWidth: row.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    // Keeps a chip reached by Tab in view.
    function reveal(item) {
        const x = item.mapToItem(row, 0, 0).x
        if (x < contentX) contentX = x
        else if (x + item.width > contentX + width) contentX = Math.min(contentWidth - width, x + item.width - width)
    }

    Row {
        id: row
        y: 4
        spacing: 8
        Repeater {
            model: chips.favourites
            Pressable {
                id: chip
                required property string modelData
                readonly property bool selected: chips.location === modelData
                readonly property string name: modelData.substring(modelData.indexOf("|") + 1)

                objectName: "favouriteChip-" + modelData
                pressedScale: 0.95
                focusRadius: height / 2
                accessibleName: name
                Accessible.checkable: true
                Accessible.checked: selected
                action: selected ? null : () => chips.vpn.chooseLocation(modelData)
                onActiveFocusChanged: if (activeFocus) chips.reveal(chip)

                Rectangle {
                    implicitWidth: chipRow.implicitWidth + 24
                    implicitHeight: 40
                    radius: height / 2
                    color: chip.selected ? Theme.colors.accentSoft : Theme.cardStyle.fill
                    border.width: 1
                    border.color: chip.selected ? Theme.colors.accent : Theme.cardStyle.outline

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8
                        Flag {
                            anchors.verticalCenter: parent.verticalCenter
                            code: chip.modelData.split("|")[0]
                            size: 20
                        }
                        StyledText {
                            anchors.verticalCenter: parent.verticalCenter
                            wrapMode: Text.NoWrap
                            textStyle: Theme.type.labelLarge
                            font.pixelSize: 14
                            color: chip.selected ? Theme.colors.accent : Theme.colors.text
                            text: chip.name
                        }
                    }
                }
            }
        }
    }
}
