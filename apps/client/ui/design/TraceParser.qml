pragma Singleton
import QtQuick

// Reads the trace endpoint's "key=value" lines.
QtObject {
    // {ip, country} or null: null without a non-empty "ip"; country is "loc" when it has exactly
    // two characters and is not "XX", else null. A later line with the same key wins.
    function parseTrace(text) {
        if (text === null || text === undefined) return null
        const values = {}
        for (const line of String(text).split("\n")) {
            const eq = line.indexOf("=")
            if (eq < 0) continue
            values[line.substring(0, eq).trim()] = line.substring(eq + 1).trim()
        }
        const ip = values["ip"]
        if (!ip) return null
        const loc = values["loc"]
        return { ip: ip, country: loc !== undefined && loc.length === 2 && loc !== "XX" ? loc : null }
    }
}
