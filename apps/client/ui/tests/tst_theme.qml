import QtQuick
import QtTest
import Kestrune.Design

TestCase {
    name: "Theme"

    function cleanup() {
        Motion.reduceMotion = true
        Theme.dark = true
        Motion.reduceMotion = false
    }

    function test_palettes_data() {
        return [
            { tag: "dark background", dark: true, field: "background", value: "#060a14" },
            { tag: "dark hairline", dark: true, field: "hairline", value: "#14ffffff" },
            { tag: "dark accent", dark: true, field: "accent", value: "#6dcbff" },
            { tag: "light text", dark: false, field: "text", value: "#0b1324" },
            { tag: "light accent soft", dark: false, field: "accentSoft", value: "#1a0088fe" },
            { tag: "light glow", dark: false, field: "glow", value: "#592aaeff" },
        ]
    }
    function test_palettes(row) {
        Motion.reduceMotion = true
        Theme.dark = row.dark
        compare(Theme.colors[row.field].toString(), row.value)
        verify(Qt.colorEqual(Theme.colors.backdrop[0], row.dark ? "#121a2f" : "#eff5fc"))
    }

    function test_change_blends_over_400_ms() {
        Motion.reduceMotion = false
        Theme.dark = false
        tryCompare(Theme, "darkness", 0, 1000)
        Theme.dark = true
        verify(Theme.darknessAnimation.running)
        compare(Theme.darknessAnimation.duration, 400)
        tryCompare(Theme, "darkness", 1, 1000)
        compare(Theme.colors.background.toString(), "#060a14")
    }

    function test_blend_is_linear_per_channel() {
        const c = Theme.mix(Theme.lightColors.text, Theme.darkColors.text, 0.5)
        fuzzyCompare(c.r, (0x0b + 0xe7) / 2 / 255, 0.003)
        fuzzyCompare(c.b, (0x24 + 0xf5) / 2 / 255, 0.003)
        const a = Theme.mix(Theme.lightColors.hairline, Theme.darkColors.hairline, 0.5)
        fuzzyCompare(a.a, (1 + 0x14 / 255) / 2, 0.003)
    }

    function test_reduced_motion_switches_at_once() {
        Motion.reduceMotion = true
        Theme.dark = false
        compare(Theme.darkness, 0)
        verify(!Theme.darknessAnimation.running)
    }
}
