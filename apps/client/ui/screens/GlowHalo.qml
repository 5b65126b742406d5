import QtQuick
import QtQuick.Shapes
import Kestrune.Design

// A round soft glow in the theme's glow colour, strongest in the middle, gone at the rim.
Shape {
    id: halo

    property real diameter: 300
    readonly property color glow: Theme.colors.glow

    width: diameter
    height: diameter
    Accessible.ignored: true

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: halo.diameter / 2; centerY: halo.diameter / 2
            centerRadius: halo.diameter / 2
            focalX: centerX; focalY: centerY
            GradientStop { position: 0; color: halo.glow }
            GradientStop { position: 0.45; color: Qt.rgba(halo.glow.r, halo.glow.g, halo.glow.b, halo.glow.a * 0.45) }
            GradientStop { position: 1; color: "transparent" }
        }
        PathAngleArc {
            centerX: halo.diameter / 2; centerY: halo.diameter / 2
            radiusX: halo.diameter / 2; radiusY: halo.diameter / 2
            startAngle: 0; sweepAngle: 360
        }
    }
}
