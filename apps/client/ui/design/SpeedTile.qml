import QtQuick

// One speed tile of the traffic meter: arrow, label and newest speed over the sparkline.
Rectangle {
    id: tile

    property string icon
    property string label
    property string value
    property var history: []
    property color tint: Theme.colors.accent

    implicitHeight: 76
    radius: 20
    color: Theme.colors.surfaceLow
    border.width: 1
    border.color: Theme.colors.hairline
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    Sparkline {
        anchors.fill: parent
        anchors.topMargin: 8
        values: tile.history
        color: tile.tint
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 2

        Row {
            width: parent.width
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: tile.icon
                size: 14
                color: tile.tint
            }
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 20
                text: tile.label
                textStyle: Theme.type.labelMedium
                color: Theme.colors.textMuted
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
        }
        StyledText {
            objectName: "speedValue"
            width: parent.width
            text: tile.value
            textStyle: Theme.type.titleLarge
            color: tile.tint
            wrapMode: Text.NoWrap
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 14
        }
    }
}
