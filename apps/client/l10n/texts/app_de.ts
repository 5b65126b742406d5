<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name></name>
    <message id="accessEnded">
        <source>Your access has ended</source>
        <translation>Dein Zugang ist abgelaufen</translation>
    </message>
    <message id="accessEndedText">
        <source>Choose a plan on our website to continue.</source>
        <translation>Wähle auf unserer Website einen Tarif, um weiterzumachen.</translation>
    </message>
    <message id="account">
        <source>My account</source>
        <translation>Mein Konto</translation>
    </message>
    <message id="activeUntil">
        <source>Until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Gültig bis %1</translation>
    </message>
    <message id="addFavourite">
        <source>Add to favourites</source>
        <translation>Zu Favoriten hinzufügen</translation>
    </message>
    <message id="adsBlocked">
        <source>Ads blocked</source>
        <translation>Werbung blockiert</translation>
    </message>
    <message id="adviceAllBlocked">
        <source>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</source>
        <translation>Unsere Server sind aus deinem Netz gerade nicht erreichbar. Versuch es in einem anderen Netz (WLAN oder mobile Daten) und schick uns den Bericht – er hilft uns, das Problem zu beheben.</translation>
    </message>
    <message id="adviceAllOk">
        <source>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</source>
        <translation>Unsere Server sind aus deinem Netz erreichbar. Wenn es trotzdem nicht klappt, schick uns den Bericht – wir sehen uns das an.</translation>
    </message>
    <message id="adviceNoService">
        <source>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</source>
        <translation>Wir erreichen unseren Dienst nicht. Prüfe deine Internetverbindung. Wenn andere Websites laden, schick den Bericht später aus einem anderen Netz.</translation>
    </message>
    <message id="adviceSomeBlocked">
        <source>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</source>
        <translation>Einige Server sind in deinem Netz gesperrt. Beim Verbinden werden die funktionierenden genutzt – oder du wählst einen Standort, der funktioniert.</translation>
    </message>
    <message id="allLocations">
        <source>All locations</source>
        <translation>Alle Standorte</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Erscheinungsbild</translation>
    </message>
    <message id="appearanceDark">
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message id="appearanceLight">
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message id="appearanceSystem">
        <source>System</source>
        <translation>System</translation>
    </message>
    <message id="appTagline">
        <source>Internet without borders</source>
        <translation>Internet ohne Grenzen</translation>
    </message>
    <message id="autoConnect">
        <source>Connect when the app opens</source>
        <translation>Beim Öffnen der App verbinden</translation>
    </message>
    <message id="automatic">
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message id="automaticHint">
        <source>The best server for your country</source>
        <translation>Der beste Server für dein Land</translation>
    </message>
    <message id="blockAds">
        <source>Block ads and trackers</source>
        <translation>Werbung und Tracker blockieren</translation>
    </message>
    <message id="blockAdsHint">
        <source>In apps and on sites, while connected. If something doesn’t load, turn it off.</source>
        <translation>In Apps und auf Websites, solange du verbunden bist. Wenn etwas nicht lädt, schalte es aus.</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message id="changeEmail">
        <source>Use another email</source>
        <translation>Andere E-Mail verwenden</translation>
    </message>
    <message id="checkAccess">
        <source>Your access</source>
        <translation>Dein Zugang</translation>
    </message>
    <message id="checkAccessEnded">
        <source>Ended</source>
        <translation>Abgelaufen</translation>
    </message>
    <message id="checkAccessOk">
        <source>Active until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Aktiv bis %1</translation>
    </message>
    <message id="checkAgain">
        <source>Check again</source>
        <translation>Erneut prüfen</translation>
    </message>
    <message id="checkButton">
        <source>Check</source>
        <translation>Prüfen</translation>
    </message>
    <message id="checkDisconnectFirst">
        <source>Disconnect first, so the check uses your own network.</source>
        <translation>Trenne zuerst die Verbindung, damit die Prüfung dein eigenes Netz nutzt.</translation>
    </message>
    <message id="checkRunning">
        <source>Checking…</source>
        <translation>Wird geprüft&#160;…</translation>
    </message>
    <message id="checkServers">
        <source>Servers</source>
        <translation>Server</translation>
    </message>
    <message id="checkService">
        <source>Our service</source>
        <translation>Unser Dienst</translation>
    </message>
    <message id="checkServiceFailed">
        <source>Can't be reached from your network</source>
        <translation>Aus deinem Netz nicht erreichbar</translation>
    </message>
    <message id="checkServiceMirror">
        <source>Answers through a backup address</source>
        <translation>Antwortet über eine Ersatzadresse</translation>
    </message>
    <message id="checkServiceOk">
        <source>Answers</source>
        <translation>Antwortet</translation>
    </message>
    <message id="checkTitle">
        <source>Connection check</source>
        <translation>Verbindungstest</translation>
    </message>
    <message id="chooseLocation">
        <source>Choose a location</source>
        <translation>Standort wählen</translation>
    </message>
    <message id="choosePlan">
        <source>Choose a plan</source>
        <translation>Tarif wählen</translation>
    </message>
    <message id="codeAdded">
        <source>Days added: %1. Active until %2.</source>
        <extracomment>%1 = days (integer), %2 = date (text)</extracomment>
        <translation>Gutgeschriebene Tage: %1. Aktiv bis %2.</translation>
    </message>
    <message id="codeAlreadyUsed">
        <source>You have used this code already.</source>
        <translation>Du hast diesen Code bereits eingelöst.</translation>
    </message>
    <message id="codeApply">
        <source>Apply</source>
        <translation>Einlösen</translation>
    </message>
    <message id="codeInvalid">
        <source>There is no such code, or its time is over.</source>
        <translation>Diesen Code gibt es nicht, oder er ist abgelaufen.</translation>
    </message>
    <message id="codeLabel">
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message id="codeSent">
        <source>We sent a code to %1. It works for 10 minutes.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Wir haben einen Code an %1 geschickt. Er gilt 10 Minuten.</translation>
    </message>
    <message id="codeTitle">
        <source>Check your email</source>
        <translation>Schau in dein Postfach</translation>
    </message>
    <message id="codeUsedUp">
        <source>This code has been used as many times as it allows.</source>
        <translation>Dieser Code wurde bereits so oft eingelöst wie erlaubt.</translation>
    </message>
    <message id="comingSoon">
        <source>Coming soon</source>
        <translation>Demnächst</translation>
    </message>
    <message id="connect">
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message id="connectFailed">
        <source>Couldn’t connect. Try again or choose another location.</source>
        <translation>Verbindung fehlgeschlagen. Versuch es noch einmal oder wähle einen anderen Standort.</translation>
    </message>
    <message id="connectionTitle">
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message id="contactSupport">
        <source>Contact support</source>
        <translation>Support kontaktieren</translation>
    </message>
    <message id="continueWithTelegram">
        <source>Continue with Telegram</source>
        <translation>Weiter mit Telegram</translation>
    </message>
    <message id="copyInviteLink">
        <source>Copy link</source>
        <translation>Link kopieren</translation>
    </message>
    <message id="countryUnavailable">
        <source>This country isn’t available yet.</source>
        <translation>Dieses Land ist noch nicht verfügbar.</translation>
    </message>
    <message id="dataUsed">
        <source>Used this time: %1</source>
        <extracomment>%1 = amount (text)</extracomment>
        <translation>In dieser Sitzung: %1</translation>
    </message>
    <message id="daysLeft">
        <source>Days left: %1</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Tage übrig: %1</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Konto löschen</translation>
    </message>
    <message id="deviceLimitText">
        <source>Your access works on %1 devices. Remove one to connect this one.</source>
        <extracomment>%1 = limit (integer)</extracomment>
        <translation>Gerätelimit deines Zugangs: %1. Entferne ein Gerät, um dieses zu verbinden.</translation>
    </message>
    <message id="deviceLimitTitle">
        <source>All your devices are in use</source>
        <translation>Alle Geräteplätze sind belegt</translation>
    </message>
    <message id="devicesTitle">
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message id="devicesUsed">
        <source>In use: %1 of %2</source>
        <extracomment>%1 = used (integer), %2 = limit (integer)</extracomment>
        <translation>Belegt: %1 von %2</translation>
    </message>
    <message id="disconnect">
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message id="download">
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message id="downloadLabel">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="emailInvalid">
        <source>Enter a valid email.</source>
        <translation>Gib eine gültige E-Mail-Adresse ein.</translation>
    </message>
    <message id="emailLabel">
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message id="encrypted">
        <source>Traffic is encrypted</source>
        <translation>Datenverkehr verschlüsselt</translation>
    </message>
    <message id="endedOn">
        <source>Ended on %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Abgelaufen am %1</translation>
    </message>
    <message id="errorGeneric">
        <source>Something went wrong. Please try again.</source>
        <translation>Etwas ist schiefgelaufen. Bitte versuch es noch einmal.</translation>
    </message>
    <message id="errorInvalidCode">
        <source>The code is wrong or has expired.</source>
        <translation>Der Code ist falsch oder abgelaufen.</translation>
    </message>
    <message id="errorNetwork">
        <source>Can’t reach our server. Check your internet and try again.</source>
        <translation>Unser Server ist nicht erreichbar. Prüfe deine Internetverbindung und versuch es noch einmal.</translation>
    </message>
    <message id="errorRateLimited">
        <source>Wait %1 seconds before asking for a new code.</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Warte %1&#160;s, bevor du einen neuen Code anforderst.</translation>
    </message>
    <message id="errorTooManyAttempts">
        <source>Too many tries. Ask for a new code.</source>
        <translation>Zu viele Versuche. Fordere einen neuen Code an.</translation>
    </message>
    <message id="favourites">
        <source>Favourites</source>
        <translation>Favoriten</translation>
    </message>
    <message id="haveCode">
        <source>Have a promo or gift code?</source>
        <translation>Hast du einen Promo- oder Geschenkcode?</translation>
    </message>
    <message id="helpTitle">
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message id="introNext">
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message id="introSkip">
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message id="introStart">
        <source>Get started</source>
        <translation>Los geht’s</translation>
    </message>
    <message id="introText1">
        <source>One tap and you’re connected. Everything you send is encrypted.</source>
        <translation>Ein Tipp, und du bist verbunden. Alles, was du sendest, ist verschlüsselt.</translation>
    </message>
    <message id="introText2">
        <source>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</source>
        <translation>Banken und lokale Dienste laufen direkt, alles andere über das VPN. So funktioniert alles wie gewohnt, während du verbunden bist.</translation>
    </message>
    <message id="introText3">
        <source>A free trial in a minute: no card, no password. Pick a plan only if you like it.</source>
        <translation>In einer Minute kostenlos testen: ohne Karte, ohne Passwort. Wähle einen Tarif nur, wenn es dir gefällt.</translation>
    </message>
    <message id="introTitle2">
        <source>Local sites stay local</source>
        <translation>Lokale Websites bleiben lokal</translation>
    </message>
    <message id="introTitle3">
        <source>Try it free</source>
        <translation>Kostenlos testen</translation>
    </message>
    <message id="inviteLinkCopied">
        <source>Link copied</source>
        <translation>Link kopiert</translation>
    </message>
    <message id="inviteStats">
        <source>Friends who came: %1. Paid: %2.</source>
        <extracomment>%1 = invited (integer), %2 = paid (integer)</extracomment>
        <translation>Eingeladene Freunde: %1. Davon bezahlt: %2.</translation>
    </message>
    <message id="inviteText">
        <source>Share your link. When a friend pays for the first time, you both get %1 days.</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Teile deinen Link. Zahlt ein Freund zum ersten Mal, bekommt ihr beide Bonustage: %1.</translation>
    </message>
    <message id="inviteTitle">
        <source>Invite friends</source>
        <translation>Freunde einladen</translation>
    </message>
    <message id="ipHidden">
        <source>Your own address is hidden</source>
        <translation>Deine eigene Adresse ist verborgen</translation>
    </message>
    <message id="ipUnknown">
        <source>Couldn’t check. Tap to try again.</source>
        <translation>Prüfung fehlgeschlagen. Zum Wiederholen tippen.</translation>
    </message>
    <message id="ipVisible">
        <source>This is your own address</source>
        <translation>Das ist deine eigene Adresse</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message id="latencyMs">
        <source>%1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>%1&#160;ms</translation>
    </message>
    <message id="later">
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message id="noCodeEntered">
        <source>No code was entered.</source>
        <translation>Es wurde kein Code eingegeben.</translation>
    </message>
    <message id="noResults">
        <source>Nothing found</source>
        <translation>Nichts gefunden</translation>
    </message>
    <message id="noServers">
        <source>No servers are available right now. Try again later.</source>
        <translation>Gerade sind keine Server verfügbar. Versuch es später noch einmal.</translation>
    </message>
    <message id="notSignedIn">
        <source>Not signed in. Sign in with: %1</source>
        <extracomment>%1 = command (text)</extracomment>
        <translation>Nicht angemeldet. Anmelden mit: %1</translation>
    </message>
    <message id="notWorking">
        <source>Not working?</source>
        <translation>Funktioniert nicht?</translation>
    </message>
    <message id="openTelegramAgain">
        <source>Open Telegram again</source>
        <translation>Telegram erneut öffnen</translation>
    </message>
    <message id="orSeparator">
        <source>or</source>
        <translation>oder</translation>
    </message>
    <message id="plan">
        <source>Plan</source>
        <translation>Tarif</translation>
    </message>
    <message id="recentLocations">
        <source>Recent</source>
        <translation>Zuletzt verwendet</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message id="removeDeviceText">
        <source>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</source>
        <translation>Es wird abgemeldet und kann sich nicht mehr verbinden, auch wenn es verloren ging oder gestohlen wurde. Deine anderen Geräte erhalten neue Schlüssel und verbinden sich neu, sobald du die App darauf öffnest.</translation>
    </message>
    <message id="removeDeviceTitle">
        <source>Remove this device?</source>
        <translation>Dieses Gerät entfernen?</translation>
    </message>
    <message id="removeFavourite">
        <source>Remove from favourites</source>
        <translation>Aus Favoriten entfernen</translation>
    </message>
    <message id="reportPrivacy">
        <source>It has only what the check found, your country and the app version. Not who you are.</source>
        <translation>Er enthält nur die Ergebnisse der Prüfung, dein Land und die App-Version. Nicht, wer du bist.</translation>
    </message>
    <message id="reportSent">
        <source>Thank you, the report is sent.</source>
        <translation>Danke, der Bericht wurde gesendet.</translation>
    </message>
    <message id="resendCode">
        <source>Send a new code</source>
        <translation>Neuen Code senden</translation>
    </message>
    <message id="resendIn">
        <source>New code in %1 s</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Neuer Code in %1&#160;s</translation>
    </message>
    <message id="retry">
        <source>Try again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message id="search">
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message id="sendCode">
        <source>Send code</source>
        <translation>Code senden</translation>
    </message>
    <message id="sendReport">
        <source>Send the report</source>
        <translation>Bericht senden</translation>
    </message>
    <message id="serverOk">
        <source>Reachable · %1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>Erreichbar · %1&#160;ms</translation>
    </message>
    <message id="serverTimeout">
        <source>No answer</source>
        <translation>Keine Antwort</translation>
    </message>
    <message id="serverTlsFailed">
        <source>Blocked by your network</source>
        <translation>Von deinem Netz blockiert</translation>
    </message>
    <message id="serverUnreachable">
        <source>Blocked or down</source>
        <translation>Blockiert oder außer Betrieb</translation>
    </message>
    <message id="settingsTitle">
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="signedInAs">
        <source>Signed in as %1</source>
        <extracomment>%1 = account (text)</extracomment>
        <translation>Angemeldet als %1</translation>
    </message>
    <message id="signedInWithTelegram">
        <source>Signed in with Telegram</source>
        <translation>Mit Telegram angemeldet</translation>
    </message>
    <message id="signIn">
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message id="signInSubtitle">
        <source>We’ll email you a 6-digit code. No password needed.</source>
        <translation>Wir schicken dir einen 6-stelligen Code per E-Mail. Kein Passwort nötig.</translation>
    </message>
    <message id="signInTitle">
        <source>Sign in</source>
        <translation>Anmeldung</translation>
    </message>
    <message id="signOut">
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message id="sizeGB">
        <source>%1 GB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;GB</translation>
    </message>
    <message id="sizeKB">
        <source>%1 KB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;KB</translation>
    </message>
    <message id="sizeMB">
        <source>%1 MB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;MB</translation>
    </message>
    <message id="smartRouting">
        <source>Local sites go direct</source>
        <translation>Lokale Websites direkt</translation>
    </message>
    <message id="speedKbps">
        <source>%1 kb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;kbit/s</translation>
    </message>
    <message id="speedMbps">
        <source>%1 Mb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Mbit/s</translation>
    </message>
    <message id="startTrial">
        <source>Start %1-day free trial</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>%1-tägigen Gratis-Test starten</translation>
    </message>
    <message id="statusConnected">
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message id="statusConnecting">
        <source>Connecting…</source>
        <translation>Wird verbunden&#160;…</translation>
    </message>
    <message id="statusDisconnected">
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message id="statusDisconnecting">
        <source>Disconnecting…</source>
        <translation>Wird getrennt&#160;…</translation>
    </message>
    <message id="supportHint">
        <source>What happened, on which device, and what you already tried</source>
        <translation>Was passiert ist, auf welchem Gerät und was du schon versucht hast</translation>
    </message>
    <message id="supportSend">
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message id="supportSentEmail">
        <source>Sent. We’ll answer by email to %1.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Gesendet. Wir antworten per E-Mail an %1.</translation>
    </message>
    <message id="supportSentTelegram">
        <source>Sent. We’ll answer in Telegram, in our bot.</source>
        <translation>Gesendet. Wir antworten in Telegram, in unserem Bot.</translation>
    </message>
    <message id="supportText">
        <source>Something not working, or a question about your access? Write to us. We usually answer within a day.</source>
        <translation>Funktioniert etwas nicht, oder hast du eine Frage zu deinem Zugang? Schreib uns. Wir antworten meist innerhalb eines Tages.</translation>
    </message>
    <message id="supportTitle">
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message id="systemLanguage">
        <source>Device language</source>
        <translation>Gerätesprache</translation>
    </message>
    <message id="tapToConnect">
        <source>Tap to connect</source>
        <translation>Tippen zum Verbinden</translation>
    </message>
    <message id="telegramExpired">
        <source>The sign-in expired or was cancelled. Try again.</source>
        <translation>Die Anmeldung ist abgelaufen oder wurde abgebrochen. Versuch es noch einmal.</translation>
    </message>
    <message id="telegramUnavailable">
        <source>Signing in with Telegram isn’t available yet. Use your email.</source>
        <translation>Die Anmeldung mit Telegram ist noch nicht verfügbar. Nutze deine E-Mail-Adresse.</translation>
    </message>
    <message id="telegramWaitText">
        <source>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</source>
        <translation>Tippe in unserem Bot auf „Starten“ und dann auf „Ja, anmelden“. Komm danach hierher zurück.</translation>
    </message>
    <message id="telegramWaitTitle">
        <source>Confirm in Telegram</source>
        <translation>In Telegram bestätigen</translation>
    </message>
    <message id="thisDevice">
        <source>This device</source>
        <translation>Dieses Gerät</translation>
    </message>
    <message id="trayQuit">
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message id="trayShow">
        <source>Show window</source>
        <translation>Fenster anzeigen</translation>
    </message>
    <message id="trial">
        <source>Free trial</source>
        <translation>Gratis-Test</translation>
    </message>
    <message id="trialText">
        <source>Choose the country you’re in. We’ll pick the best servers for it.</source>
        <translation>Wähle das Land, in dem du bist. Wir suchen die besten Server dafür aus.</translation>
    </message>
    <message id="trialTitle">
        <source>Start your free trial</source>
        <translation>Starte deinen Gratis-Test</translation>
    </message>
    <message id="trialUsed">
        <source>You have already used your free trial.</source>
        <translation>Du hast deinen Gratis-Test bereits genutzt.</translation>
    </message>
    <message id="updateRequiredText">
        <source>This version no longer works. Download the new one and open the file to install it.</source>
        <translation>Diese Version funktioniert nicht mehr. Lade die neue herunter und öffne die Datei, um sie zu installieren.</translation>
    </message>
    <message id="updateRequiredTitle">
        <source>Update the app</source>
        <translation>App aktualisieren</translation>
    </message>
    <message id="updateText">
        <source>Download it and open the file to install it. Your settings stay.</source>
        <translation>Lade sie herunter und öffne die Datei, um sie zu installieren. Deine Einstellungen bleiben erhalten.</translation>
    </message>
    <message id="updateTitle">
        <source>Version %1 is out</source>
        <extracomment>%1 = version (text)</extracomment>
        <translation>Version %1 ist da</translation>
    </message>
    <message id="uploadLabel">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message id="useEmailInstead">
        <source>Use email instead</source>
        <translation>Stattdessen E-Mail verwenden</translation>
    </message>
    <message id="vpnServiceText">
        <source>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</source>
        <translation>Die App verbindet sich über ihren VPN-Dienst, den das Installationsprogramm einrichtet. Installiere die App erneut und verbinde dich dann.</translation>
    </message>
    <message id="vpnServiceTitle">
        <source>The VPN service isn’t running</source>
        <translation>Der VPN-Dienst läuft nicht</translation>
    </message>
    <message id="vpnUnavailable">
        <source>This build doesn’t include the VPN engine yet.</source>
        <translation>Diese Version enthält die VPN-Engine noch nicht.</translation>
    </message>
    <message id="whatSitesSee">
        <source>What sites see</source>
        <translation>Was Websites sehen</translation>
    </message>
    <message id="yourCountry">
        <source>Your country</source>
        <translation>Dein Land</translation>
    </message>
</context>
</TS>
