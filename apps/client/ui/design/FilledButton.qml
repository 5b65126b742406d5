import QtQuick

// The main action: brand-blue stadium, dark text; paler when disabled.
ButtonBase {
    fill: disabled ? Theme.filledButton.disabledFill : Theme.filledButton.fill
    foreground: disabled ? Theme.filledButton.disabledText : Theme.filledButton.text
    minWidth: Theme.filledButton.minWidth
    minHeight: Theme.filledButton.minHeight
    horizontalPadding: Theme.filledButton.horizontalPadding
}
