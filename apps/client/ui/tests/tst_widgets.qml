import QtQuick
import QtTest
import Kestrune.Design

// The latency badge, the traffic meter's histories and the address card's checks.
TestCase {
    id: test
    name: "Widgets"
    when: windowShown
    visible: true
    width: 460
    height: 600

    Component {
        id: badge
        LatencyBadge {}
    }
    Component {
        id: meter
        TrafficMeter { width: 400 }
    }
    Component {
        id: card
        IpCard { width: 400 }
    }
    // The VPN as the card sees it: a state and a change notification.
    Component {
        id: vpnDouble
        QtObject {
            property string state: "disconnected"
            property var server: null
            signal changed()
            function set(s) { state = s; changed() }
        }
    }
    // An address check that answers when told to, counting its calls.
    Component {
        id: fetcherDouble
        QtObject {
            property int calls: 0
            property var lastConnected: null
            property var pending: []
            function fetch(connected) {
                ++calls
                lastConnected = connected
                const self = this
                return { then: f => self.pending.push(f) }
            }
            function answer(text) { const p = pending; pending = []; for (const f of p) f(text) }
        }
    }

    function test_latency_bars_data() {
        return [
            { tag: "fast", ms: 42, lit: 3, text: "42 ms" },
            { tag: "149 ms", ms: 149, lit: 3, text: "149 ms" },
            { tag: "exactly 150 lights two", ms: 150, lit: 2, text: "150 ms" },
            { tag: "299 ms", ms: 299, lit: 2, text: "299 ms" },
            { tag: "exactly 300 lights one", ms: 300, lit: 1, text: "300 ms" },
            { tag: "unreachable", ms: null, lit: 0, text: "—" },
        ]
    }
    function test_latency_bars(row) {
        Motion.reduceMotion = true
        const b = createTemporaryObject(badge, test, { ms: row.ms })
        compare(b.litBars, row.lit)
        compare(findChild(b, "latencyText").text, row.text)
        for (let i = 0; i < 3; ++i) {
            const bar = findChild(b, "latencyBar" + i)
            const expected = i >= row.lit ? Theme.colors.border
                           : row.lit === 1 ? Theme.colors.warning : Theme.colors.accent
            verify(Qt.colorEqual(bar.color, expected), "bar " + i)
        }
        Motion.reduceMotion = false
    }

    function test_traffic_meter_speeds_and_history() {
        const m = createTemporaryObject(meter, test)
        verify(!findChild(m, "dataUsed").visible)
        m.takeReading({ up: 1000, down: 5000 }, 10000)
        compare(m.downHistory.length, 0)
        compare(findChild(m, "downloadTile").value, "—")
        m.takeReading({ up: 3000, down: 130000 }, 11000)
        compare(m.downHistory, [125000])
        compare(m.upHistory, [2000])
        compare(findChild(m, "downloadTile").value, "1.0 Mb/s")
        compare(findChild(m, "dataUsed").text, "Used this time: 130 KB")
        // A counter that went back gives 0, not a negative speed.
        m.takeReading({ up: 0, down: 140000 }, 12000)
        compare(m.upHistory, [2000, 0])
        // No time passed: no sample.
        m.takeReading({ up: 10, down: 150000 }, 12000)
        compare(m.downHistory.length, 2)
    }

    function test_traffic_history_keeps_thirty() {
        const m = createTemporaryObject(meter, test)
        for (let i = 0; i <= 31; ++i) m.takeReading({ up: 0, down: i * i * 1000 }, 1000 * (i + 1))
        compare(m.downHistory.length, 30)
        // The first sample (1,000 B/s) was pushed out by the 31st.
        compare(m.downHistory[0], 3000)
        compare(m.downHistory[29], 61000)
    }

    function test_ip_card_schedules_checks_after_settled_states() {
        const vpn = createTemporaryObject(vpnDouble, test)
        const fetcher = createTemporaryObject(fetcherDouble, test)
        const c = createTemporaryObject(card, test, { vpn: vpn, fetcher: fetcher })
        // It reacts at once: disconnected, no check has succeeded yet.
        verify(c.checkTimer.running)
        compare(c.checkTimer.interval, 300)
        tryCompare(fetcher, "calls", 1, 2000)
        verify(c.checking)
        compare(findChild(c, "ipStatus").text, "…")
        fetcher.answer("ip=203.0.113.9\nloc=DE\n")
        verify(!c.checking)
        compare(findChild(c, "ipValue").text, "203.0.113.9")
        compare(findChild(c, "ipStatus").text, "This is your own address")

        // Intermediate states schedule nothing; a settled one waits 1,200 ms now.
        vpn.set("connecting")
        verify(!c.checkTimer.running)
        vpn.server = { key: "DE|Berlin", name: "Berlin", countryCode: "DE" }
        vpn.set("connected")
        verify(c.checkTimer.running)
        compare(c.checkTimer.interval, 1200)
        // The same state again changes nothing.
        vpn.changed()
        tryCompare(fetcher, "calls", 2, 3000)
        compare(fetcher.lastConnected, true)
        fetcher.answer("ip=198.51.100.4\nloc=DE")
        compare(findChild(c, "ipValue").text, "198.51.100.4 · Berlin")
        compare(findChild(c, "ipStatus").text, "Your own address is hidden")
    }

    function test_ip_card_failure_and_retry_by_press() {
        const vpn = createTemporaryObject(vpnDouble, test)
        const fetcher = createTemporaryObject(fetcherDouble, test)
        const c = createTemporaryObject(card, test, { vpn: vpn, fetcher: fetcher })
        tryCompare(fetcher, "calls", 1, 2000)
        // While a check runs the card can't be pressed.
        verify(!c.interactive)
        fetcher.answer("h=example\nip=\n")
        compare(findChild(c, "ipStatus").text, "Couldn’t check. Tap to try again.")
        compare(findChild(c, "ipValue").text, "—")
        verify(c.interactive)
        mouseClick(c)
        compare(fetcher.calls, 2)
        fetcher.answer("ip=192.0.2.1\nloc=XX")
        compare(findChild(c, "ipValue").text, "192.0.2.1")
        // "XX" is no country: the globe stays.
        verify(findChild(c, "flagPlaceholder").visible)
    }

    function test_ip_card_keyboard_check() {
        const vpn = createTemporaryObject(vpnDouble, test)
        const fetcher = createTemporaryObject(fetcherDouble, test)
        const c = createTemporaryObject(card, test, { vpn: vpn, fetcher: fetcher })
        tryCompare(fetcher, "calls", 1, 2000)
        fetcher.answer(null)
        c.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(fetcher.calls, 2)
    }
}
