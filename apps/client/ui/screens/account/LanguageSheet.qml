import QtQuick
import QtQuick.Layouts
import Kestrune.App
import Kestrune.L10n
import Kestrune.Screens
import Kestrune.Design

// The language choice: the device's language first, then the six languages by their own
// names; the current choice carries a check mark. `chosen` gives the code ("" for the device
// language); closing without a choice changes nothing.
BottomSheet {
    id: sheet

    signal chosen(string code)
    readonly property string current: AppScope.locale.language
    readonly property var rows: [{ code: "", name: L10n.systemLanguage }]
                                .concat(AppScope.locale.languageTable)

    objectName: "languageSheet"
    onOpened: {
        const index = rows.findIndex(r => r.code === current)
        const row = repeater.itemAt(Math.max(0, index))
        if (row) row.forceActiveFocus(Qt.TabFocusReason)
    }

    Flickable {
        implicitHeight: list.implicitHeight + 16
        contentHeight: list.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: list
            width: parent.width
            Repeater {
                id: repeater
                model: sheet.rows
                Pressable {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool selected: sheet.current === modelData.code
                    objectName: "language-" + (modelData.code === "" ? "device" : modelData.code)
                    width: list.width
                    implicitHeight: Math.max(56, name.contentHeight + 24)
                    pressedScale: 0.98
                    focusRadius: 14
                    accessibleName: modelData.name
                    Accessible.role: Accessible.RadioButton
                    Accessible.checkable: true
                    Accessible.checked: selected
                    action: () => { sheet.close(); sheet.chosen(modelData.code) }
                    KeyNavigation.down: repeater.itemAt(index + 1)
                    KeyNavigation.up: repeater.itemAt(index - 1)
                    Item {
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 24
                            anchors.rightMargin: 24
                            StyledText {
                                id: name
                                Layout.fillWidth: true
                                textStyle: Theme.type.bodyLarge
                                color: Theme.colors.text
                                font.weight: row.selected ? 600 : 400
                                text: row.modelData.name
                            }
                            Icon {
                                visible: row.selected
                                name: "check"
                                size: 20
                                color: Theme.colors.accent
                            }
                        }
                    }
                }
            }
        }
    }
}
