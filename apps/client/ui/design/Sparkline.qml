import QtQuick

// The speed history behind a traffic tile: newest value at the right edge, older ones
// stepping left by width / 29; the area under the curve fades from 22 % to nothing.
Canvas {
    id: sparkline

    property var values: []
    property color color: Theme.colors.accent

    onValuesChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    Accessible.ignored: true

    function points() {
        const n = values.length
        if (n < 2) return []
        const largest = Math.max.apply(null, values)
        if (largest <= 0) return []
        const step = width / 29
        const result = []
        for (let i = 0; i < n; ++i) {
            result.push({ x: width - (n - 1 - i) * step,
                          y: height - 4 - (height - 10) * values[i] / largest })
        }
        return result
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const pts = points()
        if (pts.length < 2) return
        const trace = () => {
            ctx.moveTo(pts[0].x, pts[0].y)
            for (let i = 1; i < pts.length; ++i) {
                const mid = (pts[i - 1].x + pts[i].x) / 2
                ctx.bezierCurveTo(mid, pts[i - 1].y, mid, pts[i].y, pts[i].x, pts[i].y)
            }
        }
        const c = sparkline.color
        ctx.beginPath()
        trace()
        ctx.lineTo(pts[pts.length - 1].x, height)
        ctx.lineTo(pts[0].x, height)
        ctx.closePath()
        const fill = ctx.createLinearGradient(0, 0, 0, height)
        fill.addColorStop(0, Qt.rgba(c.r, c.g, c.b, 0.22))
        fill.addColorStop(1, Qt.rgba(c.r, c.g, c.b, 0))
        ctx.fillStyle = fill
        ctx.fill()
        ctx.beginPath()
        trace()
        ctx.lineWidth = 1.6
        ctx.strokeStyle = Qt.rgba(c.r, c.g, c.b, 0.8)
        ctx.stroke()
    }
}
