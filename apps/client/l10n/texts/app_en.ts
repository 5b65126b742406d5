<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name></name>
    <message id="accessEnded">
        <source>Your access has ended</source>
        <translation>Your access has ended</translation>
    </message>
    <message id="accessEndedText">
        <source>Choose a plan on our website to continue.</source>
        <translation>Choose a plan on our website to continue.</translation>
    </message>
    <message id="account">
        <source>My account</source>
        <translation>My account</translation>
    </message>
    <message id="activeUntil">
        <source>Until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Until %1</translation>
    </message>
    <message id="addFavourite">
        <source>Add to favourites</source>
        <translation>Add to favourites</translation>
    </message>
    <message id="adsBlocked">
        <source>Ads blocked</source>
        <translation>Ads blocked</translation>
    </message>
    <message id="adviceAllBlocked">
        <source>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</source>
        <translation>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</translation>
    </message>
    <message id="adviceAllOk">
        <source>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</source>
        <translation>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</translation>
    </message>
    <message id="adviceNoService">
        <source>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</source>
        <translation>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</translation>
    </message>
    <message id="adviceSomeBlocked">
        <source>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</source>
        <translation>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</translation>
    </message>
    <message id="allLocations">
        <source>All locations</source>
        <translation>All locations</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Appearance</translation>
    </message>
    <message id="appearanceDark">
        <source>Dark</source>
        <translation>Dark</translation>
    </message>
    <message id="appearanceLight">
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message id="appearanceSystem">
        <source>System</source>
        <translation>System</translation>
    </message>
    <message id="appTagline">
        <source>Internet without borders</source>
        <translation>Internet without borders</translation>
    </message>
    <message id="autoConnect">
        <source>Connect when the app opens</source>
        <translation>Connect when the app opens</translation>
    </message>
    <message id="automatic">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="automaticHint">
        <source>The best server for your country</source>
        <translation>The best server for your country</translation>
    </message>
    <message id="blockAds">
        <source>Block ads and trackers</source>
        <translation>Block ads and trackers</translation>
    </message>
    <message id="blockAdsHint">
        <source>In apps and on sites, while connected. If something doesn’t load, turn it off.</source>
        <translation>In apps and on sites, while connected. If something doesn’t load, turn it off.</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="changeEmail">
        <source>Use another email</source>
        <translation>Use another email</translation>
    </message>
    <message id="checkAccess">
        <source>Your access</source>
        <translation>Your access</translation>
    </message>
    <message id="checkAccessEnded">
        <source>Ended</source>
        <translation>Ended</translation>
    </message>
    <message id="checkAccessOk">
        <source>Active until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Active until %1</translation>
    </message>
    <message id="checkAgain">
        <source>Check again</source>
        <translation>Check again</translation>
    </message>
    <message id="checkButton">
        <source>Check</source>
        <translation>Check</translation>
    </message>
    <message id="checkDisconnectFirst">
        <source>Disconnect first, so the check uses your own network.</source>
        <translation>Disconnect first, so the check uses your own network.</translation>
    </message>
    <message id="checkRunning">
        <source>Checking…</source>
        <translation>Checking…</translation>
    </message>
    <message id="checkServers">
        <source>Servers</source>
        <translation>Servers</translation>
    </message>
    <message id="checkService">
        <source>Our service</source>
        <translation>Our service</translation>
    </message>
    <message id="checkServiceFailed">
        <source>Can't be reached from your network</source>
        <translation>Can't be reached from your network</translation>
    </message>
    <message id="checkServiceMirror">
        <source>Answers through a backup address</source>
        <translation>Answers through a backup address</translation>
    </message>
    <message id="checkServiceOk">
        <source>Answers</source>
        <translation>Answers</translation>
    </message>
    <message id="checkTitle">
        <source>Connection check</source>
        <translation>Connection check</translation>
    </message>
    <message id="chooseLocation">
        <source>Choose a location</source>
        <translation>Choose a location</translation>
    </message>
    <message id="choosePlan">
        <source>Choose a plan</source>
        <translation>Choose a plan</translation>
    </message>
    <message id="codeAdded">
        <source>Days added: %1. Active until %2.</source>
        <extracomment>%1 = days (integer), %2 = date (text)</extracomment>
        <translation>Days added: %1. Active until %2.</translation>
    </message>
    <message id="codeAlreadyUsed">
        <source>You have used this code already.</source>
        <translation>You have used this code already.</translation>
    </message>
    <message id="codeApply">
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message id="codeInvalid">
        <source>There is no such code, or its time is over.</source>
        <translation>There is no such code, or its time is over.</translation>
    </message>
    <message id="codeLabel">
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message id="codeSent">
        <source>We sent a code to %1. It works for 10 minutes.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>We sent a code to %1. It works for 10 minutes.</translation>
    </message>
    <message id="codeTitle">
        <source>Check your email</source>
        <translation>Check your email</translation>
    </message>
    <message id="codeUsedUp">
        <source>This code has been used as many times as it allows.</source>
        <translation>This code has been used as many times as it allows.</translation>
    </message>
    <message id="comingSoon">
        <source>Coming soon</source>
        <translation>Coming soon</translation>
    </message>
    <message id="connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="connectFailed">
        <source>Couldn’t connect. Try again or choose another location.</source>
        <translation>Couldn’t connect. Try again or choose another location.</translation>
    </message>
    <message id="connectionTitle">
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message id="contactSupport">
        <source>Contact support</source>
        <translation>Contact support</translation>
    </message>
    <message id="continueWithTelegram">
        <source>Continue with Telegram</source>
        <translation>Continue with Telegram</translation>
    </message>
    <message id="copyInviteLink">
        <source>Copy link</source>
        <translation>Copy link</translation>
    </message>
    <message id="countryUnavailable">
        <source>This country isn’t available yet.</source>
        <translation>This country isn’t available yet.</translation>
    </message>
    <message id="dataUsed">
        <source>Used this time: %1</source>
        <extracomment>%1 = amount (text)</extracomment>
        <translation>Used this time: %1</translation>
    </message>
    <message id="daysLeft">
        <source>Days left: %1</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Days left: %1</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Delete account</translation>
    </message>
    <message id="deviceLimitText">
        <source>Your access works on %1 devices. Remove one to connect this one.</source>
        <extracomment>%1 = limit (integer)</extracomment>
        <translation>Your access works on %1 devices. Remove one to connect this one.</translation>
    </message>
    <message id="deviceLimitTitle">
        <source>All your devices are in use</source>
        <translation>All your devices are in use</translation>
    </message>
    <message id="devicesTitle">
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message id="devicesUsed">
        <source>In use: %1 of %2</source>
        <extracomment>%1 = used (integer), %2 = limit (integer)</extracomment>
        <translation>In use: %1 of %2</translation>
    </message>
    <message id="disconnect">
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message id="download">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="downloadLabel">
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message id="emailInvalid">
        <source>Enter a valid email.</source>
        <translation>Enter a valid email.</translation>
    </message>
    <message id="emailLabel">
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message id="encrypted">
        <source>Traffic is encrypted</source>
        <translation>Traffic is encrypted</translation>
    </message>
    <message id="endedOn">
        <source>Ended on %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Ended on %1</translation>
    </message>
    <message id="errorGeneric">
        <source>Something went wrong. Please try again.</source>
        <translation>Something went wrong. Please try again.</translation>
    </message>
    <message id="errorInvalidCode">
        <source>The code is wrong or has expired.</source>
        <translation>The code is wrong or has expired.</translation>
    </message>
    <message id="errorNetwork">
        <source>Can’t reach our server. Check your internet and try again.</source>
        <translation>Can’t reach our server. Check your internet and try again.</translation>
    </message>
    <message id="errorRateLimited">
        <source>Wait %1 seconds before asking for a new code.</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Wait %1 seconds before asking for a new code.</translation>
    </message>
    <message id="errorTooManyAttempts">
        <source>Too many tries. Ask for a new code.</source>
        <translation>Too many tries. Ask for a new code.</translation>
    </message>
    <message id="favourites">
        <source>Favourites</source>
        <translation>Favourites</translation>
    </message>
    <message id="haveCode">
        <source>Have a promo or gift code?</source>
        <translation>Have a promo or gift code?</translation>
    </message>
    <message id="helpTitle">
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message id="introNext">
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message id="introSkip">
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message id="introStart">
        <source>Get started</source>
        <translation>Get started</translation>
    </message>
    <message id="introText1">
        <source>One tap and you’re connected. Everything you send is encrypted.</source>
        <translation>One tap and you’re connected. Everything you send is encrypted.</translation>
    </message>
    <message id="introText2">
        <source>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</source>
        <translation>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</translation>
    </message>
    <message id="introText3">
        <source>A free trial in a minute: no card, no password. Pick a plan only if you like it.</source>
        <translation>A free trial in a minute: no card, no password. Pick a plan only if you like it.</translation>
    </message>
    <message id="introTitle2">
        <source>Local sites stay local</source>
        <translation>Local sites stay local</translation>
    </message>
    <message id="introTitle3">
        <source>Try it free</source>
        <translation>Try it free</translation>
    </message>
    <message id="inviteLinkCopied">
        <source>Link copied</source>
        <translation>Link copied</translation>
    </message>
    <message id="inviteStats">
        <source>Friends who came: %1. Paid: %2.</source>
        <extracomment>%1 = invited (integer), %2 = paid (integer)</extracomment>
        <translation>Friends who came: %1. Paid: %2.</translation>
    </message>
    <message id="inviteText">
        <source>Share your link. When a friend pays for the first time, you both get %1 days.</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Share your link. When a friend pays for the first time, you both get %1 days.</translation>
    </message>
    <message id="inviteTitle">
        <source>Invite friends</source>
        <translation>Invite friends</translation>
    </message>
    <message id="ipHidden">
        <source>Your own address is hidden</source>
        <translation>Your own address is hidden</translation>
    </message>
    <message id="ipUnknown">
        <source>Couldn’t check. Tap to try again.</source>
        <translation>Couldn’t check. Tap to try again.</translation>
    </message>
    <message id="ipVisible">
        <source>This is your own address</source>
        <translation>This is your own address</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="latencyMs">
        <source>%1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>%1 ms</translation>
    </message>
    <message id="later">
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message id="noCodeEntered">
        <source>No code was entered.</source>
        <translation>No code was entered.</translation>
    </message>
    <message id="noResults">
        <source>Nothing found</source>
        <translation>Nothing found</translation>
    </message>
    <message id="noServers">
        <source>No servers are available right now. Try again later.</source>
        <translation>No servers are available right now. Try again later.</translation>
    </message>
    <message id="notSignedIn">
        <source>Not signed in. Sign in with: %1</source>
        <extracomment>%1 = command (text)</extracomment>
        <translation>Not signed in. Sign in with: %1</translation>
    </message>
    <message id="notWorking">
        <source>Not working?</source>
        <translation>Not working?</translation>
    </message>
    <message id="openTelegramAgain">
        <source>Open Telegram again</source>
        <translation>Open Telegram again</translation>
    </message>
    <message id="orSeparator">
        <source>or</source>
        <translation>or</translation>
    </message>
    <message id="plan">
        <source>Plan</source>
        <translation>Plan</translation>
    </message>
    <message id="recentLocations">
        <source>Recent</source>
        <translation>Recent</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="removeDeviceText">
        <source>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</source>
        <translation>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</translation>
    </message>
    <message id="removeDeviceTitle">
        <source>Remove this device?</source>
        <translation>Remove this device?</translation>
    </message>
    <message id="removeFavourite">
        <source>Remove from favourites</source>
        <translation>Remove from favourites</translation>
    </message>
    <message id="reportPrivacy">
        <source>It has only what the check found, your country and the app version. Not who you are.</source>
        <translation>It has only what the check found, your country and the app version. Not who you are.</translation>
    </message>
    <message id="reportSent">
        <source>Thank you, the report is sent.</source>
        <translation>Thank you, the report is sent.</translation>
    </message>
    <message id="resendCode">
        <source>Send a new code</source>
        <translation>Send a new code</translation>
    </message>
    <message id="resendIn">
        <source>New code in %1 s</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>New code in %1 s</translation>
    </message>
    <message id="retry">
        <source>Try again</source>
        <translation>Try again</translation>
    </message>
    <message id="search">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="sendCode">
        <source>Send code</source>
        <translation>Send code</translation>
    </message>
    <message id="sendReport">
        <source>Send the report</source>
        <translation>Send the report</translation>
    </message>
    <message id="serverOk">
        <source>Reachable · %1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>Reachable · %1 ms</translation>
    </message>
    <message id="serverTimeout">
        <source>No answer</source>
        <translation>No answer</translation>
    </message>
    <message id="serverTlsFailed">
        <source>Blocked by your network</source>
        <translation>Blocked by your network</translation>
    </message>
    <message id="serverUnreachable">
        <source>Blocked or down</source>
        <translation>Blocked or down</translation>
    </message>
    <message id="settingsTitle">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="signedInAs">
        <source>Signed in as %1</source>
        <extracomment>%1 = account (text)</extracomment>
        <translation>Signed in as %1</translation>
    </message>
    <message id="signedInWithTelegram">
        <source>Signed in with Telegram</source>
        <translation>Signed in with Telegram</translation>
    </message>
    <message id="signIn">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="signInSubtitle">
        <source>We’ll email you a 6-digit code. No password needed.</source>
        <translation>We’ll email you a 6-digit code. No password needed.</translation>
    </message>
    <message id="signInTitle">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="signOut">
        <source>Sign out</source>
        <translation>Sign out</translation>
    </message>
    <message id="sizeGB">
        <source>%1 GB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1 GB</translation>
    </message>
    <message id="sizeKB">
        <source>%1 KB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1 KB</translation>
    </message>
    <message id="sizeMB">
        <source>%1 MB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1 MB</translation>
    </message>
    <message id="smartRouting">
        <source>Local sites go direct</source>
        <translation>Local sites go direct</translation>
    </message>
    <message id="speedKbps">
        <source>%1 kb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1 kb/s</translation>
    </message>
    <message id="speedMbps">
        <source>%1 Mb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1 Mb/s</translation>
    </message>
    <message id="startTrial">
        <source>Start %1-day free trial</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Start %1-day free trial</translation>
    </message>
    <message id="statusConnected">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="statusConnecting">
        <source>Connecting…</source>
        <translation>Connecting…</translation>
    </message>
    <message id="statusDisconnected">
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message id="statusDisconnecting">
        <source>Disconnecting…</source>
        <translation>Disconnecting…</translation>
    </message>
    <message id="supportHint">
        <source>What happened, on which device, and what you already tried</source>
        <translation>What happened, on which device, and what you already tried</translation>
    </message>
    <message id="supportSend">
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message id="supportSentEmail">
        <source>Sent. We’ll answer by email to %1.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Sent. We’ll answer by email to %1.</translation>
    </message>
    <message id="supportSentTelegram">
        <source>Sent. We’ll answer in Telegram, in our bot.</source>
        <translation>Sent. We’ll answer in Telegram, in our bot.</translation>
    </message>
    <message id="supportText">
        <source>Something not working, or a question about your access? Write to us. We usually answer within a day.</source>
        <translation>Something not working, or a question about your access? Write to us. We usually answer within a day.</translation>
    </message>
    <message id="supportTitle">
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message id="systemLanguage">
        <source>Device language</source>
        <translation>Device language</translation>
    </message>
    <message id="tapToConnect">
        <source>Tap to connect</source>
        <translation>Tap to connect</translation>
    </message>
    <message id="telegramExpired">
        <source>The sign-in expired or was cancelled. Try again.</source>
        <translation>The sign-in expired or was cancelled. Try again.</translation>
    </message>
    <message id="telegramUnavailable">
        <source>Signing in with Telegram isn’t available yet. Use your email.</source>
        <translation>Signing in with Telegram isn’t available yet. Use your email.</translation>
    </message>
    <message id="telegramWaitText">
        <source>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</source>
        <translation>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</translation>
    </message>
    <message id="telegramWaitTitle">
        <source>Confirm in Telegram</source>
        <translation>Confirm in Telegram</translation>
    </message>
    <message id="thisDevice">
        <source>This device</source>
        <translation>This device</translation>
    </message>
    <message id="trayQuit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="trayShow">
        <source>Show window</source>
        <translation>Show window</translation>
    </message>
    <message id="trial">
        <source>Free trial</source>
        <translation>Free trial</translation>
    </message>
    <message id="trialText">
        <source>Choose the country you’re in. We’ll pick the best servers for it.</source>
        <translation>Choose the country you’re in. We’ll pick the best servers for it.</translation>
    </message>
    <message id="trialTitle">
        <source>Start your free trial</source>
        <translation>Start your free trial</translation>
    </message>
    <message id="trialUsed">
        <source>You have already used your free trial.</source>
        <translation>You have already used your free trial.</translation>
    </message>
    <message id="updateRequiredText">
        <source>This version no longer works. Download the new one and open the file to install it.</source>
        <translation>This version no longer works. Download the new one and open the file to install it.</translation>
    </message>
    <message id="updateRequiredTitle">
        <source>Update the app</source>
        <translation>Update the app</translation>
    </message>
    <message id="updateText">
        <source>Download it and open the file to install it. Your settings stay.</source>
        <translation>Download it and open the file to install it. Your settings stay.</translation>
    </message>
    <message id="updateTitle">
        <source>Version %1 is out</source>
        <extracomment>%1 = version (text)</extracomment>
        <translation>Version %1 is out</translation>
    </message>
    <message id="uploadLabel">
        <source>Upload</source>
        <translation>Upload</translation>
    </message>
    <message id="useEmailInstead">
        <source>Use email instead</source>
        <translation>Use email instead</translation>
    </message>
    <message id="vpnServiceText">
        <source>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</source>
        <translation>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</translation>
    </message>
    <message id="vpnServiceTitle">
        <source>The VPN service isn’t running</source>
        <translation>The VPN service isn’t running</translation>
    </message>
    <message id="vpnUnavailable">
        <source>This build doesn’t include the VPN engine yet.</source>
        <translation>This build doesn’t include the VPN engine yet.</translation>
    </message>
    <message id="whatSitesSee">
        <source>What sites see</source>
        <translation>What sites see</translation>
    </message>
    <message id="yourCountry">
        <source>Your country</source>
        <translation>Your country</translation>
    </message>
</context>
</TS>
