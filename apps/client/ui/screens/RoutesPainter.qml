import QtQuick
import QtQuick.Shapes
import Kestrune.Design

// The two routes of the routes picture, from the phone down to each side, as dashed curves
// whose dashes move with `flow` (0…1, one dash period per loop).
Shape {
    id: painter

    property point from
    property point leftEnd
    property point rightEnd
    property real flow: 0

    layer.enabled: true
    layer.samples: 4
    Accessible.ignored: true

    component Route: ShapePath {
        property point to
        strokeColor: Theme.colors.accent
        strokeWidth: 3
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        strokeStyle: ShapePath.DashLine
        dashPattern: [2, 3]
        // Dash units are stroke widths: one period is 5 of them.
        dashOffset: -5 * painter.flow
        startX: painter.from.x; startY: painter.from.y
        PathQuad {
            x: to.x; y: to.y
            controlX: to.x; controlY: painter.from.y
        }
    }

    Route { to: painter.leftEnd }
    Route { to: painter.rightEnd }
}
