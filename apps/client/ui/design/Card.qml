import QtQuick

// A flat card: card fill, radius 28, hairline outline; its content is padded by `padding`.
Rectangle {
    property real padding: 20
    default property alias content: body.data

    implicitWidth: body.childrenRect.width + 2 * padding
    implicitHeight: body.childrenRect.height + 2 * padding
    radius: Theme.cardStyle.radius
    color: Theme.cardStyle.fill
    border.width: 1
    border.color: Theme.cardStyle.outline

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: parent.padding
    }
}
