import QtQuick
import QtQuick.Layouts
import QtTest
import Kestrune.Design

// The buttons' widths: a progress ring in place of a missing icon widens a button by the
// icon's room and no more, with no binding loop; the label stays on one line while it fits;
// labels that change language in layouts, busy or not, settle without a binding loop.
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

    // Buttons placed as the screens place them: filling a column, narrower than their label,
    // inside an entrance, beside a text in a row, as wide as their label up to a limit.
    property var labels: ["Sign out", "Copy invite link", "Remove"]
    Component {
        id: laidOut
        ColumnLayout {
            width: 300
            readonly property var buttons: [filling, narrowFilled, entered, beside, capped]
            FilledButton { id: filling; Layout.fillWidth: true; text: test.labels[0]; action: () => {} }
            FilledButton { id: narrowFilled; Layout.preferredWidth: 130; text: test.labels[1]; action: () => {} }
            FadeSlideIn {
                Layout.preferredWidth: 140
                OutlinedButton { id: entered; text: test.labels[1]; iconName: "check"; action: () => {} }
            }
            RowLayout {
                Layout.preferredWidth: 200
                Text { text: "Desk" }
                TextButton { id: beside; Layout.fillWidth: true; text: test.labels[2]; action: () => {} }
            }
            TextButton {
                id: capped
                width: Math.min(implicitWidth, 150)
                text: test.labels[1]
                action: () => {}
            }
        }
    }

    function test_labels_change_language_in_layouts() {
        const column = createTemporaryObject(laidOut, test)
        const languages = [
            ["Выйти из аккаунта", "Скопировать ссылку-приглашение", "Удалить"],
            ["Դուրս գալ հաշվից", "Պատճենել հրավերի հղումը", "Հեռացնել"],
            ["Sign out", "Copy invite link", "Remove"]]
        for (const texts of languages) {
            for (const busy of [true, false]) {
                labels = texts
                for (const b of column.buttons) b.busy = busy
                waitForRendering(column)
                for (const b of column.buttons) {
                    const label = findChild(b, "buttonLabel")
                    verify(label.x >= 0 && label.x + label.width <= b.width + 0.5, b.text)
                }
            }
        }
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
