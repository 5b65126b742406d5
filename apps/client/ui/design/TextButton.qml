import QtQuick

// A quiet action in the accent colour, without a frame.
ButtonBase {
    foreground: Theme.textButton.text
    opacity: disabled ? 0.5 : 1
    minHeight: Theme.textButton.minHeight
    horizontalPadding: Theme.textButton.horizontalPadding
    textSize: Theme.textButton.textSize
}
