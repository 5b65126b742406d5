import QtQuick

// The line after the featured countries.
Item {
    objectName: "featuredDivider"
    implicitHeight: 13
    Accessible.ignored: true

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: Theme.divider.thickness
        color: Theme.divider.color
    }
}
