import QtQuick
import Kestrune.App
import Kestrune.Design
import Kestrune.L10n
import Kestrune.Screens

// The start of the free trial: the user says which country they are in (preselected from the
// account, else the system's region, else the first featured country) and starts the trial
// for it. On success the refreshed account has access and the home screen moves on.
HomeCard {
    id: card

    // The account's country code, or null.
    property var accountCountry: null
    property var countries: []
    property bool loading: true
    property var chosen: null
    property bool starting: false
    property string error: ""
    // The codes of regions that no longer exist, read as their successors.
    readonly property var retiredCodes: ({ BU: "MM", DD: "DE", FX: "FR", TP: "TL", YD: "YE", ZR: "CD" })
    readonly property int trialDays: chosen && chosen.trialDays > 0 ? chosen.trialDays : 3
    readonly property var guard: ({ alive: true })

    objectName: "trialCard"
    spacing: 14
    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    function find(code) {
        if (!code) return null
        const upper = String(code).toUpperCase()
        for (const c of countries) if (c.code.toUpperCase() === upper) return c
        return null
    }
    // The region of the system's locale ("en_US" gives "US").
    function systemRegion() {
        const parts = Qt.locale().name.split(/[_-]/)
        const region = parts.length > 1 ? parts[parts.length - 1].toUpperCase() : ""
        return retiredCodes[region] || region
    }
    function preselect() {
        let pick = find(accountCountry) || find(systemRegion())
        if (!pick) pick = countries.find(c => c.featured) || null
        if (!pick && countries.length > 0) pick = countries[0]
        chosen = pick
    }
    function load() {
        loading = true
        error = ""
        const page = guard
        VpnScope.countriesAsync().then(outcome => {
            if (!page.alive) return
            loading = false
            if (!outcome.ok) {
                error = outcome.message
                return
            }
            countries = outcome.value
            preselect()
        })
    }
    function openPicker() {
        picker.show(countries, chosen ? chosen.code : "")
    }
    function start() {
        if (!chosen || starting) return
        error = ""
        starting = true
        const page = guard
        AppScope.session.startTrialAsync(chosen.code, AppScope.language).then(outcome => {
            if (!page.alive) return
            starting = false
            if (!outcome.ok) error = outcome.message
        })
    }

    Component.onCompleted: load()
    Component.onDestruction: guard.alive = false

    RoundIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        iconName: "gift"
    }
    StyledText {
        id: title
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.type.titleLarge
        text: L10n.trialTitle
        Accessible.role: Accessible.Heading
    }
    StyledText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.type.bodyMedium
        color: Theme.colors.textMuted
        text: L10n.trialText
    }
    StyledText {
        width: parent.width
        topPadding: 4
        textStyle: Theme.type.labelMedium
        color: Theme.input.label
        text: L10n.yourCountry
    }
    CountryField {
        width: parent.width
        country: card.chosen
        loading: card.loading || card.countries.length === 0
        open: card.openPicker
    }
    StyledText {
        objectName: "trialError"
        width: parent.width
        visible: card.error !== ""
        horizontalAlignment: Text.AlignHCenter
        textStyle: Theme.type.bodyMedium
        color: Theme.colors.danger
        text: card.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    FilledButton {
        objectName: "startTrial"
        width: parent.width
        text: (L10n.localeName, L10n.startTrial(card.trialDays))
        busy: card.starting
        enabled: card.chosen !== null && !card.starting
        action: card.start
    }

    CountryPicker {
        id: picker
        onFinished: country => { if (country) card.chosen = country }
    }
}
