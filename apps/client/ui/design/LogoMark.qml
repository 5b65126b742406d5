import QtQuick

// The brand's square tile.
Image {
    property real size: 64

    width: size
    height: size
    source: Qt.resolvedUrl("brand/tile.svg")
    sourceSize: Qt.size(size, size)
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kestrune"
}
