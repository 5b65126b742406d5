import QtQuick
import Kestrune.Design

// The title of a sign-in step.
StyledText {
    textStyle: Theme.type.titleLarge
    font.weight: 700
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
