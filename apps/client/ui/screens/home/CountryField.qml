import QtQuick
import Kestrune.Design
import Kestrune.L10n

// The trial card's country choice: the flag and name of the country (… while the list loads)
// with an open arrow, in an input-style box. Pressing it (once loaded) runs `open`.
Pressable {
    id: field

    property var country: null
    property bool loading: false
    property var open: null

    readonly property string name: country
        ? PickerLists.displayName(country.names, L10n.localeName, country.code) : "…"

    objectName: "countryField"
    pressedScale: 0.98
    focusRadius: Theme.input.radius
    accessibleName: L10n.yourCountry + ": " + name
    action: loading ? null : open

    Rectangle {
        implicitWidth: 320
        implicitHeight: Math.max(56, label.contentHeight + 24)
        radius: Theme.input.radius
        color: Theme.input.fill
        border.width: 1
        border.color: Theme.input.outline

        Flag {
            id: flag
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            code: field.country ? field.country.code : ""
            size: 28
        }
        StyledText {
            id: label
            objectName: "countryName"
            anchors.left: flag.right
            anchors.leftMargin: 12
            anchors.right: arrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            textStyle: Theme.type.titleMedium
            text: field.name
        }
        Icon {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron-down"
            size: 20
            color: Theme.colors.textMuted
        }
    }
}
