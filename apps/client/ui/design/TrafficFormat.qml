pragma Singleton
import QtQuick

// Sizes and speeds as the traffic meter writes them, in the app's language.
QtObject {
    // `value` with `decimals` digits after the language's decimal separator, no grouping.
    function number(language, value, decimals) {
        const text = Number(value).toFixed(decimals)
        return decimals > 0 ? text.replace(".", Qt.locale(language).decimalPoint) : text
    }

    // Bytes in binary units: GB from 2^30, KB below 2^20, MB between.
    function formatSize(l10n, language, bytes) {
        if (bytes >= 1073741824) return l10n.sizeGB(number(language, bytes / 1073741824, 2))
        if (bytes < 1048576) return l10n.sizeKB(number(language, bytes / 1024, 0))
        return l10n.sizeMB(number(language, bytes / 1048576, 1))
    }

    // Bytes per second as decimal bits per second: Mb/s from 1,000,000 bits, kb/s below.
    function formatSpeed(l10n, language, bytesPerSecond) {
        const bits = bytesPerSecond * 8
        if (bits >= 1000000) return l10n.speedMbps(number(language, bits / 1000000, 1))
        return l10n.speedKbps(number(language, bits / 1000, 0))
    }
}
