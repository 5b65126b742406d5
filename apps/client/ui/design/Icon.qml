import QtQuick

// A line icon of the module (icons/<name>.svg) in one colour.
Image {
    id: icon

    property string name
    property color color: Theme.colors.textMuted
    property real size: 24

    width: size
    height: size
    source: name ? "image://icon/" + name + "/" + color.toString().substring(1) : ""
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
