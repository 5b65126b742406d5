import QtQuick

// A secondary action: an outlined stadium in the text colour.
ButtonBase {
    outline: Theme.outlinedButton.outline
    foreground: Theme.outlinedButton.text
    opacity: disabled ? 0.5 : 1
    minWidth: Theme.outlinedButton.minWidth
    minHeight: Theme.outlinedButton.minHeight
    horizontalPadding: Theme.outlinedButton.horizontalPadding
}
