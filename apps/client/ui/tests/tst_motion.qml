import QtQuick
import QtTest
import Kestrune.Design

TestCase {
    name: "Motion"

    function test_stagger_data() {
        return [
            { tag: "first", index: 0, max: undefined, step: undefined, ms: 0 },
            { tag: "third", index: 2, max: undefined, step: undefined, ms: 90 },
            { tag: "clamped at the default 450", index: 20, max: undefined, step: undefined, ms: 450 },
            { tag: "own step", index: 3, max: undefined, step: 90, ms: 270 },
            { tag: "own limit", index: 10, max: 300, step: 90, ms: 300 },
            { tag: "negative index", index: -2, max: undefined, step: undefined, ms: 0 },
        ]
    }
    function test_stagger(row) {
        compare(Motion.stagger(row.index, row.max, row.step), row.ms)
    }
}
