pragma Singleton
import QtQuick

// What the location and country pickers list, as entries:
//   {kind: "label", label: key of the section's text}     section label
//   {kind: "location", location, section}                 a pickable location ("" outside sections)
//   {kind: "soon", item}                                  a coming-soon location
//   {kind: "country", country}                            a country
//   {kind: "divider"}                                     the line after the featured countries
QtObject {
    // A name in the language, else the English one, else the code.
    function displayName(names, language, code) {
        if (names && names[language]) return names[language]
        if (names && names["en"]) return names["en"]
        return code
    }

    function compareText(a, b) { return a < b ? -1 : a > b ? 1 : 0 }

    // {showSearch, empty, entries} of the location picker.
    function locationEntries(locations, comingSoon, favourites, recent, searchText, language) {
        const query = (searchText || "").trim().toLowerCase()
        const soonSorted = comingSoon.slice().sort(
            (a, b) => compareText(displayName(a.names, language, a.countryCode),
                                  displayName(b.names, language, b.countryCode)))
        const keptLocations = query === "" ? locations
            : locations.filter(l => l.name.toLowerCase().indexOf(query) >= 0)
        const keptSoon = query === "" ? soonSorted
            : soonSorted.filter(s => displayName(s.names, language, s.countryCode)
                                     .toLowerCase().indexOf(query) >= 0)
        const result = {
            showSearch: locations.length + comingSoon.length > 7,
            empty: keptLocations.length === 0 && keptSoon.length === 0,
            entries: []
        }
        if (result.empty) return result

        const byKey = {}
        for (const l of keptLocations) byKey[l.key] = l
        const favs = favourites.filter(k => byKey[k] !== undefined).map(k => byKey[k])
        const recents = keptLocations.length < 6 ? []
            : recent.filter(k => byKey[k] !== undefined && favourites.indexOf(k) < 0)
                    .map(k => byKey[k])
        const entries = result.entries
        const rows = (list, section) => {
            for (const l of list) entries.push({ kind: "location", location: l, section: section })
        }
        if (query !== "" || (favs.length === 0 && recents.length === 0)) {
            rows(keptLocations, "")
        } else {
            if (favs.length > 0) { entries.push({ kind: "label", label: "favourites" }); rows(favs, "favourites") }
            if (recents.length > 0) {
                entries.push({ kind: "label", label: "recentLocations" })
                rows(recents, "recentLocations")
            }
            entries.push({ kind: "label", label: "allLocations" })
            rows(keptLocations, "allLocations")
        }
        if (keptSoon.length > 0) {
            entries.push({ kind: "label", label: "comingSoon" })
            for (const s of keptSoon) entries.push({ kind: "soon", item: s })
        }
        return result
    }

    // {empty, entries} of the country picker: featured countries first with a divider after
    // them, or every country that matches the search.
    function countryEntries(countries, searchText, language) {
        const query = (searchText || "").trim().toLowerCase()
        const sorted = countries.slice().sort(
            (a, b) => compareText(displayName(a.names, language, a.code),
                                  displayName(b.names, language, b.code)))
        const entries = []
        if (query === "") {
            const featured = sorted.filter(c => c.featured)
            for (const c of featured) entries.push({ kind: "country", country: c })
            if (featured.length > 0) entries.push({ kind: "divider" })
            for (const c of sorted) if (!c.featured) entries.push({ kind: "country", country: c })
        } else {
            for (const c of sorted) {
                const names = c.names || {}
                const matches = displayName(names, language, c.code).toLowerCase().indexOf(query) >= 0
                    || Object.keys(names).some(l => String(names[l]).toLowerCase().indexOf(query) >= 0)
                    || c.code.toLowerCase() === query
                if (matches) entries.push({ kind: "country", country: c })
            }
        }
        return { empty: entries.length === 0, entries: entries }
    }
}
