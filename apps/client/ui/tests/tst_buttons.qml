import QtQuick
import QtTest
import Kestrune.Design

// The buttons' widths: a progress ring in place of a missing icon widens a button by the
// icon's room and no more, with no binding loop; the label stays on one line while it fits.
TestCase {
    id: test
    name: "Buttons"
    when: windowShown
    visible: true
    width: 460
    height: 200

    Component {
        id: filled
        FilledButton { text: "Apply"; action: () => {} }
    }
    Component {
        id: outlined
        OutlinedButton { text: "Copy link"; iconName: "check"; action: () => {} }
    }
    Component {
        id: quiet
        TextButton { text: "Remove"; action: () => {} }
    }
    Component {
        id: narrow
        FilledButton { width: 120; text: "Start the free trial now"; action: () => {} }
    }

    function init() {
        failOnWarning(/Binding loop/)
    }

    function test_busy_data() {
        return [
            { tag: "filled, no icon", component: filled, growth: 26 },
            { tag: "outlined, with an icon", component: outlined, growth: 0 },
            { tag: "text button, no icon", component: quiet, growth: 26 },
        ]
    }

    function test_busy(row) {
        const button = createTemporaryObject(row.component, test)
        const label = findChild(button, "buttonLabel")
        const idle = button.implicitWidth
        compare(label.lineCount, 1)
        for (const busy of [true, false, true]) {
            button.busy = busy
            waitForRendering(button)
            compare(button.implicitWidth, busy ? idle + row.growth : idle)
            compare(button.width, button.implicitWidth)
            compare(label.lineCount, 1)
        }
    }

    function test_long_label_wraps_inside_a_narrow_button() {
        const button = createTemporaryObject(narrow, test)
        const label = findChild(button, "buttonLabel")
        for (const busy of [false, true]) {
            button.busy = busy
            waitForRendering(button)
            compare(label.lineCount, 2)
            verify(label.x >= 0 && label.x + label.width <= button.width, "the label stays inside")
        }
    }
}
