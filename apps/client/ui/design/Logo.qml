import QtQuick

// The brand's word mark, 30 high, in the version for the current theme.
Image {
    height: 30
    width: height * 196 / 40
    source: Qt.resolvedUrl(Theme.dark ? "brand/logo-on-dark.svg" : "brand/logo-on-light.svg")
    sourceSize: Qt.size(width, height)
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kestrune"
}
