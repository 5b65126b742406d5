import QtQuick
import QtTest
import Kestrune.Design

// Entrances, switches and tap targets, with and without reduced motion.
TestCase {
    id: test
    name: "MotionComponents"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component {
        id: entrance
        FadeSlideIn { width: 100; height: 40; Rectangle { color: "red" } }
    }
    Component {
        id: page
        Rectangle { color: "blue" }
    }
    Component {
        id: switcher
        SoftSwitcher { width: 200; height: 200; duration: 300; component: page; key: "a" }
    }
    Component {
        id: tapTarget
        Pressable { width: 80; height: 40; pressedScale: 0.9; Rectangle { color: "green" } }
    }
    Component {
        id: power
        PowerButton { size: 120 }
    }

    function cleanup() { Motion.reduceMotion = false }

    function test_fade_slide_in_with_delay_waits_then_rises() {
        const item = createTemporaryObject(entrance, test, { delay: 120 })
        verify(item.delayTimer.running)
        compare(item.progress, 0)
        tryVerify(() => item.animation.running, 1000)
        tryCompare(item, "progress", 1, 2000)
    }

    function test_fade_slide_in_without_delay_starts_at_once() {
        const item = createTemporaryObject(entrance, test, {})
        verify(!item.delayTimer.running)
        verify(item.animation.running)
        compare(item.animation.duration, 420)
    }

    function test_reduced_motion_shows_entrance_at_once_without_timer() {
        Motion.reduceMotion = true
        const item = createTemporaryObject(entrance, test, { delay: 400 })
        compare(item.progress, 1)
        verify(!item.delayTimer.running)
        verify(!item.animation.running)
    }

    function test_soft_switcher_cross_fades() {
        const s = createTemporaryObject(switcher, test)
        compare(s.childCount, 1)
        const first = s.currentItem
        s.key = "b"
        compare(s.childCount, 2)
        verify(s.currentItem !== first)
        tryCompare(s, "childCount", 1, 2000)
    }

    function test_reduced_motion_switches_at_once() {
        Motion.reduceMotion = true
        const s = createTemporaryObject(switcher, test)
        compare(s.effectiveDuration, 0)
        s.key = "b"
        compare(s.childCount, 1)
        compare(s.current.progress, 1)
    }

    function test_pressable_without_action_neither_scales_nor_taps() {
        const p = createTemporaryObject(tapTarget, test)
        mousePress(p, 10, 10)
        verify(!p.pressed)
        mouseRelease(p, 10, 10)
        verify(!p.activeFocusOnTab)
    }

    function test_pressable_taps_by_mouse_and_keyboard() {
        let taps = 0
        const p = createTemporaryObject(tapTarget, test, { action: () => ++taps })
        mousePress(p, 10, 10)
        verify(p.pressed)
        tryCompare(p.children[0], "scale", 0.9, 1000)
        mouseRelease(p, 10, 10)
        verify(!p.pressed)
        compare(taps, 1)
        p.forceActiveFocus()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(taps, 3)
    }

    function test_power_button_animations_follow_state() {
        const b = createTemporaryObject(power, test)
        verify(b.breath.running)
        compare(b.breath.loops, 3)
        verify(!b.motion.running)
        b.connectionState = "connecting"
        verify(!b.breath.running)
        verify(b.motion.running)
        b.connectionState = "connected"
        verify(b.motion.running)
        b.connectionState = "disconnected"
        verify(b.breath.running)
        verify(!b.motion.running)
    }

    function test_power_button_reduced_motion_stops_both() {
        const b = createTemporaryObject(power, test, { connectionState: "connected" })
        verify(b.motion.running)
        Motion.reduceMotion = true
        verify(!b.motion.running)
        verify(!b.breath.running)
        b.connectionState = "disconnected"
        verify(!b.breath.running)
    }

    function test_power_button_without_action_ignores_taps() {
        const b = createTemporaryObject(power, test)
        mouseClick(b)
        verify(!b.activeFocusOnTab)
        let taps = 0
        b.action = () => ++taps
        mouseClick(b)
        compare(taps, 1)
    }
}
