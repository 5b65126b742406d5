import QtQuick
import Kestrune.L10n

// A section title of a picker list, in upper case: the text of `labelKey`, or `text` as given.
StyledText {
    property string labelKey

    text: labelKey ? L10n[labelKey] : ""
    leftPadding: 8
    topPadding: 14
    bottomPadding: 6
    font.capitalization: Font.AllUppercase
    textStyle: Theme.type.labelMedium
    color: Theme.colors.textFaint
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
