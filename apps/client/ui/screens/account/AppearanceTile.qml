import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The theme choice: system, light or dark, as three segments; the current one is selected.
Item {
    id: tile

    readonly property string mode: AppScope.appearance.mode
    readonly property var segments: [
        { mode: "system", icon: "brightness-auto", text: L10n.appearanceSystem },
        { mode: "light", icon: "sun", text: L10n.appearanceLight },
        { mode: "dark", icon: "moon", text: L10n.appearanceDark }
    ]

    objectName: "appearanceTile"
    implicitHeight: column.implicitHeight + 28
    width: parent ? parent.width : 300

    ColumnLayout {
        id: column
        x: 16
        y: 14
        width: parent.width - 32
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            TileIcon { name: "contrast" }
            StyledText {
                Layout.fillWidth: true
                textStyle: Theme.type.titleSmall
                font.pixelSize: 15
                font.weight: 500
                text: L10n.appearance
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Math.max(44, segmentsRow.implicitHeight)
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.segmentedButton.outline
            clip: true
            RowLayout {
                id: segmentsRow
                anchors.fill: parent
                spacing: 0
                // Icons only while every label fits on one line beside its icon; a long word
                // (as in Armenian) keeps the whole width of its segment.
                readonly property bool iconsShown: {
                    for (let i = 0; i < segmentRepeater.count; ++i) {
                        const item = segmentRepeater.itemAt(i)
                        if (item && !item.fitsWithIcon) return false
                    }
                    return true
                }
                Repeater {
                    id: segmentRepeater
                    model: tile.segments
                    Pressable {
                        id: segment
                        required property var modelData
                        required property int index
                        readonly property bool selected: tile.mode === modelData.mode
                        // The room beside the round ends and the edges, then 22 for the icon.
                        readonly property real room: width - 28
                        readonly property bool fitsWithIcon: label.implicitWidth + 22 <= room
                        objectName: "appearance-" + modelData.mode
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 1
                        implicitHeight: Math.max(44, label.contentHeight + 16)
                        focusRadius: 12
                        pressedScale: 0.97
                        accessibleName: modelData.text
                        Accessible.role: Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: selected
                        action: () => AppScope.appearance.chooseAsync(modelData.mode)
                        Item {
                            clip: true
                            // The selection follows the stadium's round ends: the end segments'
                            // fill is a stadium reaching past their inner side, cut off there.
                            Rectangle {
                                readonly property bool first: segment.index === 0
                                readonly property bool last: segment.index === tile.segments.length - 1
                                readonly property real reach: first || last ? parent.height / 2 : 0
                                visible: segment.selected
                                x: last && !first ? -reach : 0
                                width: parent.width + reach
                                height: parent.height
                                radius: reach
                                color: Theme.segmentedButton.selectedFill
                            }
                            Rectangle {
                                visible: segment.index > 0
                                width: 1
                                height: parent.height
                                color: Theme.segmentedButton.outline
                            }
                            Row {
                                anchors.centerIn: parent
                                spacing: 6
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: segmentsRow.iconsShown
                                    name: segment.modelData.icon
                                    size: 16
                                    color: segment.selected ? Theme.segmentedButton.selectedText
                                                            : Theme.segmentedButton.text
                                }
                                StyledText {
                                    id: label
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, segment.room
                                                    - (segmentsRow.iconsShown ? 22 : 0))
                                    horizontalAlignment: Text.AlignHCenter
                                    font.pixelSize: Theme.segmentedButton.textSize
                                    font.weight: 600
                                    color: segment.selected ? Theme.segmentedButton.selectedText
                                                            : Theme.segmentedButton.text
                                    text: segment.modelData.text
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
