import QtQuick
import QtQuick.Controls
import Kestrune.L10n

// The favourite toggle of a location row: a filled warning-coloured star for a favourite, an
// outlined one otherwise; the star swaps with a 250 ms scale.
Pressable {
    id: star

    property bool favourite: false

    objectName: "starButton"
    implicitWidth: 36
    implicitHeight: 36
    pressedScale: 0.85
    focusRadius: 18
    accessibleName: favourite ? L10n.removeFavourite : L10n.addFavourite
    ToolTip.visible: hover.hovered || activeFocus
    ToolTip.delay: 500
    ToolTip.text: accessibleName

    HoverHandler { id: hover }

    Item {
        Icon {
            id: glyph
            anchors.centerIn: parent
            name: star.favourite ? "star-filled" : "star"
            size: 20
            color: star.favourite ? Theme.colors.warning : Theme.colors.textFaint
            onNameChanged: if (!Motion.reduceMotion) pop.restart()
            NumberAnimation {
                id: pop
                target: glyph; property: "scale"; from: 0.4; to: 1; duration: 250
                easing.type: Easing.OutBack
            }
        }
    }
}
