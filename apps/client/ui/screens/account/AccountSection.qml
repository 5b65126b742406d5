import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrune.Design

// A titled block of the account page: the title in small capitals above a card of radius 22
// with a hairline outline that clips its content.
Column {
    id: section

    property string title
    property real innerPadding: 0
    default property alias content: body.data

    spacing: 10

    StyledText {
        id: heading
        width: parent.width
        leftPadding: 4
        textStyle: Theme.type.labelMedium
        font.pixelSize: 12
        font.weight: 600
        font.letterSpacing: 0.7
        font.capitalization: Font.AllUppercase
        color: Theme.colors.textFaint
        text: section.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item {
        width: parent.width
        height: body.implicitHeight + 2 * section.innerPadding

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Theme.colors.card
        }
        // The content is cut to the card's round corners (a row's fill at the top or bottom
        // follows them), and the outline is drawn over it.
        Item {
            anchors.fill: parent
            layer.enabled: true
            layer.effect: OpacityMask { maskSource: shape }
            Column {
                id: body
                x: section.innerPadding
                y: section.innerPadding
                width: parent.width - 2 * section.innerPadding
            }
        }
        Rectangle {
            id: shape
            anchors.fill: parent
            radius: 22
            visible: false
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: "transparent"
            border.width: 1
            border.color: Theme.colors.hairline
        }
    }
}
