import QtQuick

// Four faint circles behind the access card's content, centred near its top-right corner.
Canvas {
    Accessible.ignored: true
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const cx = width - 20, cy = 10
        const rings = [[40, 0.14], [75, 0.11], [110, 0.08], [145, 0.05]]
        ctx.lineWidth = 1.2
        for (const [r, a] of rings) {
            ctx.strokeStyle = Qt.rgba(1, 1, 1, a)
            ctx.beginPath()
            ctx.arc(cx, cy, r, 0, 2 * Math.PI)
            ctx.stroke()
        }
    }
}
