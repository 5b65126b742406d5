import QtQuick
import Kestrune.Design

// The error line under a form's input: its text in the danger colour, nothing when empty.
StyledText {
    objectName: "signInError"
    visible: text !== ""
    textStyle: Theme.type.bodyMedium
    color: Theme.colors.danger
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
