import QtQuick
import QtTest
import Kestrune.Design

// What the pickers list: sections, search, favourites and the featured countries.
TestCase {
    name: "PickerLists"

    function loc(cc, name) { return { key: cc + "|" + name, name: name, countryCode: cc } }
    function locations(n) {
        const all = [loc("DE", "Frankfurt"), loc("NL", "Amsterdam"), loc("AM", "Yerevan"),
                     loc("PL", "Warsaw"), loc("FI", "Helsinki"), loc("ES", "Madrid"),
                     loc("FR", "Paris"), loc("GE", "Tbilisi")]
        return all.slice(0, n)
    }
    readonly property var soon: [
        { countryCode: "JP", names: { en: "Japan", ru: "Япония" } },
        { countryCode: "BR", names: { en: "Brazil", ru: "Бразилия" } }]

    function shape(entries) {
        return entries.map(e => e.kind === "label" ? "#" + e.label
                              : e.kind === "location" ? e.location.name
                              : e.kind === "soon" ? "~" + e.item.countryCode
                              : e.kind === "country" ? e.country.code : "--").join(",")
    }

    function test_search_field_from_eight_entries() {
        compare(PickerLists.locationEntries(locations(5), soon, [], [], "", "en").showSearch, false)
        compare(PickerLists.locationEntries(locations(6), soon, [], [], "", "en").showSearch, true)
        compare(PickerLists.locationEntries(locations(7), [], [], [], "", "en").showSearch, false)
    }

    function test_sections_data() {
        return [
            { tag: "no favourites or recent: plain list", n: 3, fav: [], rec: [], q: "",
              shape: "Frankfurt,Amsterdam,Yerevan" },
            { tag: "recent needs six locations", n: 5, fav: [], rec: ["NL|Amsterdam"], q: "",
              shape: "Frankfurt,Amsterdam,Yerevan,Warsaw,Helsinki" },
            { tag: "favourites and all", n: 3, fav: ["AM|Yerevan", "DE|Frankfurt"], rec: [], q: "",
              shape: "#favourites,Yerevan,Frankfurt,#allLocations,Frankfurt,Amsterdam,Yerevan" },
            { tag: "recent without favourites, in stored order", n: 6, fav: ["DE|Frankfurt"],
              rec: ["ES|Madrid", "DE|Frankfurt", "NL|Amsterdam"], q: "",
              soon: true,
              shape: "#favourites,Frankfurt,#recentLocations,Madrid,Amsterdam,#allLocations,"
                     + "Frankfurt,Amsterdam,Yerevan,Warsaw,Helsinki,Madrid,#comingSoon,~BR,~JP" },
            { tag: "a favourite no longer offered is left out", n: 2, fav: ["US|Dallas"], rec: [], q: "",
              shape: "Frankfurt,Amsterdam" },
            { tag: "search hides sections", n: 3, fav: ["AM|Yerevan"], rec: [], q: "  AM ",
              shape: "Amsterdam" },
            { tag: "search matches coming soon by display name", n: 3, fav: [], rec: [], q: "pan", soon: true,
              shape: "#comingSoon,~JP" },
        ]
    }
    function test_sections(row) {
        const r = PickerLists.locationEntries(locations(row.n), row.soon ? soon : [],
                                              row.fav, row.rec, row.q, "en")
        compare(shape(r.entries), row.shape)
        compare(r.empty, false)
    }

    function test_coming_soon_sorted_by_name_in_language() {
        compare(shape(PickerLists.locationEntries([], soon, [], [], "", "en").entries), "#comingSoon,~BR,~JP")
        compare(shape(PickerLists.locationEntries([], soon, [], [], "", "ru").entries), "#comingSoon,~BR,~JP")
    }

    function test_nothing_found() {
        const r = PickerLists.locationEntries(locations(4), soon, [], [], "zzz", "en")
        verify(r.empty)
        compare(r.entries.length, 0)
    }

    readonly property var countries: [
        { code: "DE", names: { en: "Germany", ru: "Германия" }, featured: true },
        { code: "AM", names: { en: "Armenia", ru: "Армения" }, featured: true },
        { code: "FR", names: { en: "France", ru: "Франция" }, featured: false },
        { code: "AT", names: { en: "Austria", ru: "Австрия" }, featured: false }]

    function test_countries_data() {
        return [
            { tag: "featured first with a divider", q: "", lang: "en", shape: "AM,DE,--,AT,FR" },
            { tag: "sorted in the language", q: "", lang: "ru", shape: "AM,DE,--,AT,FR" },
            { tag: "search by display name", q: "fra", lang: "en", shape: "FR" },
            { tag: "English name found in Russian", q: "germ", lang: "ru", shape: "DE" },
            { tag: "code equal to the query", q: "At", lang: "en", shape: "AT" },
            { tag: "every name with the letter", q: "a", lang: "en", shape: "AM,AT,FR,DE" },
            { tag: "nothing", q: "qq", lang: "en", shape: "" },
        ]
    }
    function test_countries(row) {
        const r = PickerLists.countryEntries(countries, row.q, row.lang)
        compare(shape(r.entries), row.shape)
        compare(r.empty, row.shape === "")
    }

    function test_no_divider_without_featured() {
        const plain = countries.map(c => ({ code: c.code, names: c.names, featured: false }))
        compare(shape(PickerLists.countryEntries(plain, "", "en").entries), "AM,AT,FR,DE")
    }
}
