import QtQuick
import QtTest
import Kestrune.Design

// The location and country sheets: loading, sections, favourites, search and the keyboard.
TestCase {
    id: test
    name: "Pickers"
    when: windowShown
    visible: true
    width: 460
    height: 820

    // The VPN controller as the picker reads it; `loadServers` answers when told to.
    Component {
        id: vpnDouble
        QtObject {
            property bool hasServers: false
            property var locations: []
            property var comingSoon: []
            property var favourites: []
            property var recent: []
            property var location: null
            property var chosen: []
            property var pendingLoad: null
            property int loads: 0
            function loadServers() {
                ++loads
                const self = this
                return { then: f => self.pendingLoad = f }
            }
            function finishLoad(ok, list) {
                if (ok) { locations = list; hasServers = true }
                pendingLoad(ok ? { ok: true } : { ok: false, message: "Can’t reach our server." })
            }
            function chooseLocation(key) { chosen = chosen.concat([key]) }
            function toggleFavourite(key) {
                favourites = favourites.indexOf(key) >= 0 ? favourites.filter(k => k !== key)
                                                          : favourites.concat([key])
            }
        }
    }
    Component {
        id: latencyDouble
        QtObject {
            property bool measuring: false
            property var results: ({})
            property int measures: 0
            function measureLocations() { ++measures; measuring = true }
        }
    }
    Component {
        id: locationPicker
        LocationPicker {}
    }
    Component {
        id: countryPicker
        CountryPicker {}
    }

    function loc(cc, name) { return { key: cc + "|" + name, name: name, countryCode: cc } }
    readonly property var eight: [loc("DE", "Frankfurt"), loc("NL", "Amsterdam"), loc("AM", "Yerevan"),
        loc("PL", "Warsaw"), loc("FI", "Helsinki"), loc("ES", "Madrid"), loc("FR", "Paris"),
        loc("GE", "Tbilisi")]

    function init() { Motion.reduceMotion = true }
    function cleanup() { Motion.reduceMotion = false }

    function type(text) { for (const ch of text) keyClick(ch) }

    function rows(root, name) {
        const found = []
        const walk = item => {
            if (item.objectName === name && item.visible) found.push(item)
            for (let i = 0; i < item.children.length; ++i) walk(item.children[i])
        }
        walk(root)
        return found
    }
    function titles(picker) {
        return rows(picker.contentItem, "locationRow").map(r => r.title)
    }
    function labels(picker) {
        return rows(picker.contentItem, "sectionLabel").map(l => l.text)
    }

    function openPicker(vpn, latency) {
        const p = createTemporaryObject(locationPicker, test, { vpn: vpn, latency: latency })
        p.open()
        tryCompare(p, "opened", true, 2000)
        return p
    }

    function test_loads_then_measures_and_shows_sections() {
        const vpn = createTemporaryObject(vpnDouble, test, { favourites: ["AM|Yerevan", "US|Gone"] })
        const latency = createTemporaryObject(latencyDouble, test)
        const p = openPicker(vpn, latency)
        compare(vpn.loads, 1)
        verify(p.loading)
        compare(latency.measures, 0)
        vpn.finishLoad(true, eight)
        verify(!p.loading)
        compare(latency.measures, 1)
        compare(labels(p), ["Favourites", "All locations"])
        compare(titles(p), ["Yerevan"].concat(eight.map(l => l.name)))
        // The automatic row is chosen while no location is.
        verify(findChild(p.contentItem, "automaticRow").selected)
        verify(findChild(p.contentItem, "searchField").visible)
    }

    function test_load_failure_shows_the_error_and_automatic_still_works() {
        const vpn = createTemporaryObject(vpnDouble, test)
        const p = openPicker(vpn, createTemporaryObject(latencyDouble, test))
        vpn.finishLoad(false)
        compare(findChild(p.contentItem, "loadError").text, "Can’t reach our server.")
        mouseClick(findChild(p.contentItem, "automaticRow"))
        compare(vpn.chosen, [null])
        tryCompare(p, "visible", false, 2000)
    }

    function test_latency_badge_or_progress_per_row() {
        const vpn = createTemporaryObject(vpnDouble, test, { hasServers: true, locations: eight.slice(0, 2) })
        const latency = createTemporaryObject(latencyDouble, test,
                                              { results: { "DE|Frankfurt": 40 } })
        const p = openPicker(vpn, latency)
        compare(latency.measures, 1)
        const r = rows(p.contentItem, "locationRow")
        verify(r[0].measured)
        verify(!r[1].measured)
        compare(rows(r[0], "latencyText")[0].text, "40 ms")
        compare(rows(r[1], "latencyText").length, 0)
    }

    // A screen that goes takes its sheet before the rows inside it: the rows, their badges and
    // stars read nothing of the sheet on their way out.
    Component {
        id: screenSwitcher
        SoftSwitcher { width: 460; height: 400; duration: 50 }
    }
    Component {
        id: screenWithPicker
        Item {
            property alias picker: sheet
            LocationPicker { id: sheet }
        }
    }
    Component {
        id: nextScreen
        Item {}
    }

    function test_rows_go_quietly_with_their_screen_data() {
        return [{ tag: "closed", open: false }, { tag: "open", open: true }]
    }

    function test_rows_go_quietly_with_their_screen(row) {
        Motion.reduceMotion = false
        const vpn = createTemporaryObject(vpnDouble, test,
            { hasServers: true, locations: eight, favourites: ["DE|Frankfurt"],
              location: "NL|Amsterdam", comingSoon: [{ countryCode: "JP", names: { en: "Japan" } }] })
        const latency = createTemporaryObject(latencyDouble, test,
                                              { measuring: true, results: { "DE|Frankfurt": 40 } })
        const switcher = createTemporaryObject(screenSwitcher, test, { component: screenWithPicker })
        const p = switcher.currentItem.picker
        p.vpn = vpn
        p.latency = latency
        if (row.open) {
            p.open()
            tryCompare(p, "opened", true, 2000)
        }
        verify(p.listing.entries.length > 0)
        failOnWarning(/TypeError|ReferenceError/)
        switcher.component = nextScreen
        switcher.key = "next"
        tryCompare(switcher, "childCount", 1, 2000)
        wait(0)
    }

    function test_search_filters_and_hides_sections() {
        const vpn = createTemporaryObject(vpnDouble, test,
            { hasServers: true, locations: eight, favourites: ["DE|Frankfurt"],
              comingSoon: [{ countryCode: "JP", names: { en: "Japan" } }] })
        const p = openPicker(vpn, createTemporaryObject(latencyDouble, test))
        const search = findChild(p.contentItem, "searchField")
        verify(search.activeFocus)
        type("an")
        compare(titles(p), ["Frankfurt", "Yerevan"])
        compare(labels(p), ["Coming soon"])
        compare(rows(p.contentItem, "comingSoonRow").map(r => r.accessibleName), ["Japan, Coming soon"])
        type("zz")
        compare(titles(p), [])
        verify(findChild(p.contentItem, "nothingFound").visible)
    }

    function test_star_toggles_favourite_and_keeps_keyboard_focus() {
        const vpn = createTemporaryObject(vpnDouble, test, { hasServers: true, locations: eight.slice(0, 3) })
        const p = openPicker(vpn, createTemporaryObject(latencyDouble, test))
        // Three locations: no search field; focus starts on the automatic row.
        verify(findChild(p.contentItem, "automaticRow").activeFocus)
        keyClick(Qt.Key_Tab)   // Frankfurt
        keyClick(Qt.Key_Tab)   // its star
        const star = test.Window.activeFocusItem
        compare(star.objectName, "starButton")
        compare(star.accessibleName, "Add to favourites")
        keyClick(Qt.Key_Space)
        compare(vpn.favourites, ["DE|Frankfurt"])
        compare(labels(p), ["Favourites", "All locations"])
        // The rebuilt list gives the focus back to the star that was pressed.
        const again = test.Window.activeFocusItem
        compare(again.objectName, "starButton")
        verify(again.favourite)
        compare(again.accessibleName, "Remove from favourites")
    }

    function test_keyboard_walks_the_list_and_picks() {
        const vpn = createTemporaryObject(vpnDouble, test,
            { hasServers: true, locations: eight, location: "NL|Amsterdam" })
        const p = openPicker(vpn, createTemporaryObject(latencyDouble, test))
        verify(findChild(p.contentItem, "searchField").activeFocus)
        keyClick(Qt.Key_Down)
        compare(test.Window.activeFocusItem.title, "Frankfurt")
        keyClick(Qt.Key_Down)   // Frankfurt's star
        keyClick(Qt.Key_Down)
        const row = test.Window.activeFocusItem
        compare(row.title, "Amsterdam")
        verify(row.selected)
        keyClick(Qt.Key_Up)     // back to Frankfurt's star
        compare(test.Window.activeFocusItem.objectName, "starButton")
        keyClick(Qt.Key_Up)
        compare(test.Window.activeFocusItem.title, "Frankfurt")
        keyClick(Qt.Key_Return)
        compare(vpn.chosen, ["DE|Frankfurt"])
        tryCompare(p, "visible", false, 2000)
    }

    Rectangle { id: behind; objectName: "behind"; width: 10; height: 10; activeFocusOnTab: true }

    function test_tab_stays_inside_the_open_sheet() {
        const vpn = createTemporaryObject(vpnDouble, test, { hasServers: true, locations: eight.slice(0, 2) })
        const p = openPicker(vpn, createTemporaryObject(latencyDouble, test))
        const seen = []
        for (let i = 0; i < 6; ++i) {
            seen.push(test.Window.activeFocusItem.objectName)
            keyClick(Qt.Key_Tab)
        }
        compare(seen, ["automaticRow", "locationRow", "starButton", "locationRow", "starButton",
                       "automaticRow"])
    }

    function test_escape_closes_without_choosing() {
        const vpn = createTemporaryObject(vpnDouble, test, { hasServers: true, locations: eight })
        const p = openPicker(vpn, createTemporaryObject(latencyDouble, test))
        keyClick(Qt.Key_Escape)
        tryCompare(p, "visible", false, 2000)
        compare(vpn.chosen, [])
    }

    readonly property var countries: [
        { code: "DE", names: { en: "Germany" }, featured: true, trialDays: 3 },
        { code: "AT", names: { en: "Austria" }, featured: false, trialDays: 3 },
        { code: "FR", names: { en: "France" }, featured: false, trialDays: 7 }]

    function test_country_picker_picks_by_keyboard() {
        const p = createTemporaryObject(countryPicker, test)
        let result = "unset"
        p.finished.connect(c => result = c)
        p.show(countries, "AT")
        tryCompare(p, "opened", true, 2000)
        verify(findChild(p.contentItem, "featuredDivider") !== null)
        const r = rows(p.contentItem, "countryRow")
        compare(r.map(x => x.title), ["Germany", "Austria", "France"])
        verify(r[1].selected)
        type("fr")
        keyClick(Qt.Key_Down)
        compare(test.Window.activeFocusItem.title, "France")
        keyClick(Qt.Key_Space)
        tryCompare(p, "visible", false, 2000)
        compare(result.code, "FR")
    }

    function test_country_picker_dismissed_gives_null() {
        const p = createTemporaryObject(countryPicker, test)
        let result = "unset"
        p.finished.connect(c => result = c)
        p.show(countries, "")
        tryCompare(p, "opened", true, 2000)
        keyClick(Qt.Key_Escape)
        tryCompare(p, "visible", false, 2000)
        compare(result, null)
    }
}
