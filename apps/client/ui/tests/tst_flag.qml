import QtQuick
import QtTest
import Kestrune.Design

// Round flags from the image provider, and the globe for everything else.
TestCase {
    id: test
    name: "Flag"
    when: windowShown
    visible: true

    Component {
        id: flag
        Flag { size: 36 }
    }

    function test_codes_data() {
        return [
            { tag: "upper case", code: "DE", placeholder: false },
            { tag: "lower case shows the upper-case flag", code: "am", placeholder: false },
            { tag: "three letters", code: "DEU", placeholder: true },
            { tag: "empty", code: "", placeholder: true },
            { tag: "digits", code: "1A", placeholder: true },
            { tag: "two letters without a flag", code: "QQ", placeholder: true },
        ]
    }
    function test_codes(row) {
        const f = createTemporaryObject(flag, test, { code: row.code })
        if (row.placeholder) {
            wait(50)
            verify(f.showsPlaceholder)
        } else {
            tryVerify(() => !f.showsPlaceholder, 2000)
            const image = findChild(f, "flagImage")
            compare(image.source.toString(), "image://flag/" + row.code.toLowerCase())
        }
    }

    function test_flag_is_round() {
        const f = createTemporaryObject(flag, test, { code: "DE", size: 40 })
        tryVerify(() => !f.showsPlaceholder, 2000)
        // Germany's top stripe is dark: inside the circle at the top centre, but the window's
        // white shows in the corner of the square.
        const image = grabImage(f)
        verify(image.pixel(2, 2).r > 0.9)
        verify(image.pixel(20, 5).r < 0.3)
    }
}
