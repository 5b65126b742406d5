import QtQuick
import QtQuick.Controls

// The picker's search input: card fill, outline radius 16, a 2-wide brand outline when focused.
TextField {
    id: field

    property string hint

    objectName: "searchField"
    placeholderText: hint
    placeholderTextColor: Theme.input.label
    color: Theme.colors.text
    selectionColor: Theme.colors.accentSoft
    selectedTextColor: Theme.colors.text
    font.family: Theme.fontFamily
    font.pixelSize: 15
    leftPadding: Theme.input.padding + 28
    rightPadding: Theme.input.padding
    topPadding: 14
    bottomPadding: 14
    Accessible.role: Accessible.EditableText
    Accessible.name: hint

    background: Rectangle {
        implicitHeight: 50
        radius: Theme.input.radius
        color: Theme.input.fill
        border.width: field.activeFocus ? Theme.input.focusedOutlineWidth : 1
        border.color: field.activeFocus ? Theme.input.focusedOutline : Theme.input.outline

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: Theme.input.padding
            name: "search"
            size: 18
            color: Theme.input.label
        }
    }
}
