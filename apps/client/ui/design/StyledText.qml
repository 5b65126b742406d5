import QtQuick

// Text in one of the theme's type styles (Theme.type.*). Wraps by default so that long
// translations never clip.
Text {
    property var textStyle: Theme.type.bodyMedium

    color: textStyle.color
    font.family: Theme.fontFamily
    font.pixelSize: textStyle.size
    font.weight: textStyle.weight
    font.letterSpacing: textStyle.letterSpacing
    // A style's line height is a multiple of the font size, as in the type table.
    lineHeightMode: textStyle.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? Math.ceil(textStyle.size * textStyle.lineHeight) : 1
    wrapMode: Text.Wrap
}
