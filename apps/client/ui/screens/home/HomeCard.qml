import QtQuick
import Kestrune.Design

// A card of the home screen: card colour, radius 28, a hairline outline and 20 of padding
// around a column of its content.
Rectangle {
    id: card

    property real padding: 20
    property real spacing: 12
    default property alias content: column.data

    // As wide as the page's column (at most 460).
    implicitWidth: 460
    implicitHeight: column.implicitHeight + 2 * padding
    radius: Theme.cardStyle.radius
    color: Theme.cardStyle.fill
    border.width: 1
    border.color: Theme.cardStyle.outline

    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: card.spacing
    }
}
