import QtQuick
import QtQuick.Controls
import Kestrune.Design

// A labelled text input of the forms: the label above, card fill, outline radius 16, a 2-wide
// outline while focused, the danger colour while `hasError`.
Column {
    id: form

    property string label
    property bool hasError: false
    readonly property alias input: field
    property alias text: field.text

    signal submitted()

    spacing: 6

    StyledText {
        width: parent.width
        textStyle: Theme.type.labelMedium
        font.pixelSize: 13
        color: Theme.input.label
        text: form.label
        Accessible.ignored: true
    }
    TextField {
        id: field
        objectName: form.objectName + "Input"
        width: parent.width
        focus: true
        color: Theme.colors.text
        selectionColor: Theme.colors.accentSoft
        selectedTextColor: Theme.colors.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        padding: Theme.input.padding
        Accessible.role: Accessible.EditableText
        Accessible.name: form.label
        onAccepted: form.submitted()
        background: Rectangle {
            implicitHeight: 52
            radius: Theme.input.radius
            color: Theme.input.fill
            border.width: field.activeFocus || form.hasError ? Theme.input.focusedOutlineWidth : 1
            border.color: form.hasError ? Theme.colors.danger
                          : field.activeFocus ? Theme.input.focusedOutline : Theme.input.outline
        }
    }
}
