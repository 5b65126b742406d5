import QtQuick
import QtTest
import Kestrune.Design

// Sizes, speeds and the trace reader.
TestCase {
    name: "Formats"

    // The units as the English texts write them.
    readonly property var texts: ({
        sizeKB: v => v + " KB", sizeMB: v => v + " MB", sizeGB: v => v + " GB",
        speedKbps: v => v + " kb/s", speedMbps: v => v + " Mb/s"
    })

    function test_formatSize_data() {
        return [
            { tag: "zero", bytes: 0, lang: "en", text: "0 KB" },
            { tag: "just below a megabyte", bytes: 1048575, lang: "en", text: "1024 KB" },
            { tag: "one megabyte", bytes: 1048576, lang: "en", text: "1.0 MB" },
            { tag: "megabytes rounded", bytes: 5 * 1048576 + 943718, lang: "en", text: "5.9 MB" },
            { tag: "just below a gigabyte", bytes: 1073741823, lang: "en", text: "1024.0 MB" },
            { tag: "one gigabyte", bytes: 1073741824, lang: "en", text: "1.00 GB" },
            { tag: "Russian decimal comma", bytes: 1073741824 * 2.5, lang: "ru", text: "2,50 GB" },
            { tag: "Armenian decimal comma", bytes: 1048576 * 3.25, lang: "hy", text: "3,3 MB" },
            { tag: "German, no grouping", bytes: 1048575, lang: "de", text: "1024 KB" },
        ]
    }
    function test_formatSize(row) {
        compare(TrafficFormat.formatSize(texts, row.lang, row.bytes), row.text)
    }

    function test_formatSpeed_data() {
        return [
            { tag: "999,999 B/s is 8.0 Mb/s", bps: 999999, lang: "en", text: "8.0 Mb/s" },
            { tag: "100 B/s rounds 0.8 kb/s to 1", bps: 100, lang: "en", text: "1 kb/s" },
            { tag: "exactly 1,000,000 bits", bps: 125000, lang: "en", text: "1.0 Mb/s" },
            { tag: "just below", bps: 124999, lang: "en", text: "1000 kb/s" },
            { tag: "zero", bps: 0, lang: "en", text: "0 kb/s" },
            { tag: "French comma", bps: 1562500, lang: "fr", text: "12,5 Mb/s" },
        ]
    }
    function test_formatSpeed(row) {
        compare(TrafficFormat.formatSpeed(texts, row.lang, row.bps), row.text)
    }

    function test_parseTrace_data() {
        return [
            { tag: "none", text: null, ip: null },
            { tag: "address and country", text: "fl=1\nip=203.0.113.5\nloc=DE\n", ip: "203.0.113.5", country: "DE" },
            { tag: "XX has no country", text: "ip=203.0.113.5\nloc=XX", ip: "203.0.113.5", country: null },
            { tag: "three letters are no country", text: "ip=1.2.3.4\nloc=DEU", ip: "1.2.3.4", country: null },
            { tag: "no loc", text: "ip=1.2.3.4", ip: "1.2.3.4", country: null },
            { tag: "no ip", text: "loc=DE\nh=x", ip: null },
            { tag: "empty ip", text: "ip=\nloc=DE", ip: null },
            { tag: "blanks trimmed", text: "  ip  =  2001:db8::1  \n loc = AM ", ip: "2001:db8::1", country: "AM" },
            { tag: "later line wins", text: "ip=1.1.1.1\nip=2.2.2.2\nloc=DE\nloc=FR", ip: "2.2.2.2", country: "FR" },
            { tag: "value keeps later equals signs", text: "ip=a=b", ip: "a=b", country: null },
            { tag: "lines without equals ignored", text: "hello\nip=9.9.9.9\n\n", ip: "9.9.9.9", country: null },
        ]
    }
    function test_parseTrace(row) {
        const r = TraceParser.parseTrace(row.text)
        if (row.ip === null) {
            compare(r, null)
        } else {
            compare(r.ip, row.ip)
            compare(r.country, row.country)
        }
    }
}
