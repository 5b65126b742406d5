import QtQuick
import Kestrune.Design
import Kestrune.Screens

// The update card as the home screen places it, for review.
Rectangle {
    color: Theme.pageBackground
    UpdateCard {
        x: 20
        y: 24
        width: parent.width - 40
    }
}
