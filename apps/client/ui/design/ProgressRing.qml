import QtQuick

// A small turning arc in the accent colour, shown while something is under way.
Canvas {
    id: ring

    property real size: 20
    property color color: Theme.progress
    property real lineWidth: Math.max(2, size / 9)

    width: size
    height: size
    onColorChanged: requestPaint()
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "…"

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.lineWidth = lineWidth
        ctx.lineCap = "round"
        ctx.strokeStyle = ring.color
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, (size - lineWidth) / 2, 0, Math.PI * 1.5)
        ctx.stroke()
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: ring.visible
    }
}
