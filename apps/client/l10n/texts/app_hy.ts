<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hy" sourcelanguage="en">
<context>
    <name></name>
    <message id="accessEnded">
        <source>Your access has ended</source>
        <translation>Ձեր հասանելիությունն ավարտվել է</translation>
    </message>
    <message id="accessEndedText">
        <source>Choose a plan on our website to continue.</source>
        <translation>Շարունակելու համար ընտրեք սակագին մեր կայքում։</translation>
    </message>
    <message id="account">
        <source>My account</source>
        <translation>Իմ հաշիվը</translation>
    </message>
    <message id="activeUntil">
        <source>Until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Գործում է մինչև %1</translation>
    </message>
    <message id="addFavourite">
        <source>Add to favourites</source>
        <translation>Ավելացնել ընտրյալների մեջ</translation>
    </message>
    <message id="adsBlocked">
        <source>Ads blocked</source>
        <translation>Գովազդն արգելափակված է</translation>
    </message>
    <message id="adviceAllBlocked">
        <source>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</source>
        <translation>Այս պահին մեր սերվերները ձեր ցանցից հասանելի չեն։ Փորձեք այլ ցանց (Wi-Fi կամ բջջային ինտերնետ) և ուղարկեք մեզ հաշվետվությունը՝ այն կօգնի մեզ շտկել խնդիրը։</translation>
    </message>
    <message id="adviceAllOk">
        <source>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</source>
        <translation>Մեր սերվերները ձեր ցանցից հասանելի են։ Եթե այնուամենայնիվ չի աշխատում, ուղարկեք մեզ հաշվետվությունը, և մենք կզբաղվենք դրանով։</translation>
    </message>
    <message id="adviceNoService">
        <source>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</source>
        <translation>Չենք կարողանում կապ հաստատել մեր ծառայության հետ։ Ստուգեք ինտերնետ կապը։ Եթե այլ կայքեր բացվում են, ուղարկեք հաշվետվությունն ավելի ուշ՝ այլ ցանցից։</translation>
    </message>
    <message id="adviceSomeBlocked">
        <source>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</source>
        <translation>Ձեր ցանցում որոշ սերվերներ արգելափակված են։ Միանալիս կփորձվեն աշխատողները, կամ կարող եք ընտրել աշխատող վայր։</translation>
    </message>
    <message id="allLocations">
        <source>All locations</source>
        <translation>Բոլոր վայրերը</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Տեսք</translation>
    </message>
    <message id="appearanceDark">
        <source>Dark</source>
        <translation>Մուգ</translation>
    </message>
    <message id="appearanceLight">
        <source>Light</source>
        <translation>Բաց</translation>
    </message>
    <message id="appearanceSystem">
        <source>System</source>
        <translation>Ըստ համակարգի</translation>
    </message>
    <message id="appTagline">
        <source>Internet without borders</source>
        <translation>Ինտերնետ առանց սահմանների</translation>
    </message>
    <message id="autoConnect">
        <source>Connect when the app opens</source>
        <translation>Միանալ հավելվածը բացելիս</translation>
    </message>
    <message id="automatic">
        <source>Automatic</source>
        <translation>Ավտոմատ</translation>
    </message>
    <message id="automaticHint">
        <source>The best server for your country</source>
        <translation>Լավագույն սերվերը ձեր երկրի համար</translation>
    </message>
    <message id="blockAds">
        <source>Block ads and trackers</source>
        <translation>Արգելափակել գովազդն ու հետագծիչները</translation>
    </message>
    <message id="blockAdsHint">
        <source>In apps and on sites, while connected. If something doesn’t load, turn it off.</source>
        <translation>Հավելվածներում և կայքերում, քանի դեռ միացված եք։ Եթե ինչ-որ բան չի բեռնվում, անջատեք այս կարգավորումը։</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Չեղարկել</translation>
    </message>
    <message id="changeEmail">
        <source>Use another email</source>
        <translation>Օգտագործել այլ էլ. հասցե</translation>
    </message>
    <message id="checkAccess">
        <source>Your access</source>
        <translation>Ձեր հասանելիությունը</translation>
    </message>
    <message id="checkAccessEnded">
        <source>Ended</source>
        <translation>Ավարտված է</translation>
    </message>
    <message id="checkAccessOk">
        <source>Active until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Ակտիվ է մինչև %1</translation>
    </message>
    <message id="checkAgain">
        <source>Check again</source>
        <translation>Կրկին ստուգել</translation>
    </message>
    <message id="checkButton">
        <source>Check</source>
        <translation>Ստուգել</translation>
    </message>
    <message id="checkDisconnectFirst">
        <source>Disconnect first, so the check uses your own network.</source>
        <translation>Նախ անջատվեք, որպեսզի ստուգումն անցնի ձեր սեփական ցանցով։</translation>
    </message>
    <message id="checkRunning">
        <source>Checking…</source>
        <translation>Ստուգում…</translation>
    </message>
    <message id="checkServers">
        <source>Servers</source>
        <translation>Սերվերներ</translation>
    </message>
    <message id="checkService">
        <source>Our service</source>
        <translation>Մեր ծառայությունը</translation>
    </message>
    <message id="checkServiceFailed">
        <source>Can't be reached from your network</source>
        <translation>Ձեր ցանցից հասանելի չէ</translation>
    </message>
    <message id="checkServiceMirror">
        <source>Answers through a backup address</source>
        <translation>Պատասխանում է պահուստային հասցեով</translation>
    </message>
    <message id="checkServiceOk">
        <source>Answers</source>
        <translation>Պատասխանում է</translation>
    </message>
    <message id="checkTitle">
        <source>Connection check</source>
        <translation>Կապի ստուգում</translation>
    </message>
    <message id="chooseLocation">
        <source>Choose a location</source>
        <translation>Ընտրեք վայրը</translation>
    </message>
    <message id="choosePlan">
        <source>Choose a plan</source>
        <translation>Ընտրել սակագին</translation>
    </message>
    <message id="codeAdded">
        <source>Days added: %1. Active until %2.</source>
        <extracomment>%1 = days (integer), %2 = date (text)</extracomment>
        <translation>Ավելացվել է %1&#160;օր։ Ակտիվ է մինչև %2։</translation>
    </message>
    <message id="codeAlreadyUsed">
        <source>You have used this code already.</source>
        <translation>Դուք արդեն օգտագործել եք այս կոդը։</translation>
    </message>
    <message id="codeApply">
        <source>Apply</source>
        <translation>Կիրառել</translation>
    </message>
    <message id="codeInvalid">
        <source>There is no such code, or its time is over.</source>
        <translation>Նման կոդ չկա, կամ դրա ժամկետն անցել է։</translation>
    </message>
    <message id="codeLabel">
        <source>Code</source>
        <translation>Կոդ</translation>
    </message>
    <message id="codeSent">
        <source>We sent a code to %1. It works for 10 minutes.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Մենք կոդ ուղարկեցինք %1 հասցեին։ Այն գործում է 10 րոպե։</translation>
    </message>
    <message id="codeTitle">
        <source>Check your email</source>
        <translation>Ստուգեք ձեր էլ. փոստը</translation>
    </message>
    <message id="codeUsedUp">
        <source>This code has been used as many times as it allows.</source>
        <translation>Այս կոդն արդեն օգտագործվել է թույլատրելի առավելագույն անգամ։</translation>
    </message>
    <message id="comingSoon">
        <source>Coming soon</source>
        <translation>Շուտով</translation>
    </message>
    <message id="connect">
        <source>Connect</source>
        <translation>Միանալ</translation>
    </message>
    <message id="connectFailed">
        <source>Couldn’t connect. Try again or choose another location.</source>
        <translation>Չհաջողվեց միանալ։ Փորձեք կրկին կամ ընտրեք այլ վայր։</translation>
    </message>
    <message id="connectionTitle">
        <source>Connection</source>
        <translation>Կապ</translation>
    </message>
    <message id="contactSupport">
        <source>Contact support</source>
        <translation>Գրել աջակցման ծառայությանը</translation>
    </message>
    <message id="continueWithTelegram">
        <source>Continue with Telegram</source>
        <translation>Շարունակել Telegram-ով</translation>
    </message>
    <message id="copyInviteLink">
        <source>Copy link</source>
        <translation>Պատճենել հղումը</translation>
    </message>
    <message id="countryUnavailable">
        <source>This country isn’t available yet.</source>
        <translation>Այս երկիրը դեռ հասանելի չէ։</translation>
    </message>
    <message id="dataUsed">
        <source>Used this time: %1</source>
        <extracomment>%1 = amount (text)</extracomment>
        <translation>Այս միացման ընթացքում՝ %1</translation>
    </message>
    <message id="daysLeft">
        <source>Days left: %1</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Մնացել է %1&#160;օր</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Ջնջել հաշիվը</translation>
    </message>
    <message id="deviceLimitText">
        <source>Your access works on %1 devices. Remove one to connect this one.</source>
        <extracomment>%1 = limit (integer)</extracomment>
        <translation>Ձեր հասանելիությունը գործում է %1 սարքում։ Հեռացրեք մեկը՝ այս սարքը միացնելու համար։</translation>
    </message>
    <message id="deviceLimitTitle">
        <source>All your devices are in use</source>
        <translation>Սարքերի բոլոր տեղերը զբաղված են</translation>
    </message>
    <message id="devicesTitle">
        <source>Devices</source>
        <translation>Սարքեր</translation>
    </message>
    <message id="devicesUsed">
        <source>In use: %1 of %2</source>
        <extracomment>%1 = used (integer), %2 = limit (integer)</extracomment>
        <translation>Զբաղված է %2-ից %1-ը</translation>
    </message>
    <message id="disconnect">
        <source>Disconnect</source>
        <translation>Անջատվել</translation>
    </message>
    <message id="download">
        <source>Download</source>
        <translation>Ներբեռնել</translation>
    </message>
    <message id="downloadLabel">
        <source>Download</source>
        <translation>Ներբեռնում</translation>
    </message>
    <message id="emailInvalid">
        <source>Enter a valid email.</source>
        <translation>Մուտքագրեք ճիշտ էլ. հասցե։</translation>
    </message>
    <message id="emailLabel">
        <source>Email</source>
        <translation>Էլ. փոստ</translation>
    </message>
    <message id="encrypted">
        <source>Traffic is encrypted</source>
        <translation>Տրաֆիկը գաղտնագրված է</translation>
    </message>
    <message id="endedOn">
        <source>Ended on %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Ավարտվել է՝ %1</translation>
    </message>
    <message id="errorGeneric">
        <source>Something went wrong. Please try again.</source>
        <translation>Ինչ-որ բան այն չէ։ Խնդրում ենք փորձել կրկին։</translation>
    </message>
    <message id="errorInvalidCode">
        <source>The code is wrong or has expired.</source>
        <translation>Կոդը սխալ է կամ ժամկետանց։</translation>
    </message>
    <message id="errorNetwork">
        <source>Can’t reach our server. Check your internet and try again.</source>
        <translation>Չենք կարողանում կապվել մեր սերվերի հետ։ Ստուգեք ինտերնետը և փորձեք կրկին։</translation>
    </message>
    <message id="errorRateLimited">
        <source>Wait %1 seconds before asking for a new code.</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Սպասեք %1 վայրկյան, նախքան նոր կոդ խնդրելը։</translation>
    </message>
    <message id="errorTooManyAttempts">
        <source>Too many tries. Ask for a new code.</source>
        <translation>Չափազանց շատ փորձեր։ Խնդրեք նոր կոդ։</translation>
    </message>
    <message id="favourites">
        <source>Favourites</source>
        <translation>Ընտրյալներ</translation>
    </message>
    <message id="haveCode">
        <source>Have a promo or gift code?</source>
        <translation>Ունե՞ք պրոմո կամ նվեր կոդ</translation>
    </message>
    <message id="helpTitle">
        <source>Help</source>
        <translation>Օգնություն</translation>
    </message>
    <message id="introNext">
        <source>Next</source>
        <translation>Հաջորդը</translation>
    </message>
    <message id="introSkip">
        <source>Skip</source>
        <translation>Բաց թողնել</translation>
    </message>
    <message id="introStart">
        <source>Get started</source>
        <translation>Սկսել</translation>
    </message>
    <message id="introText1">
        <source>One tap and you’re connected. Everything you send is encrypted.</source>
        <translation>Մեկ հպում, և դուք միացված եք։ Այն ամենը, ինչ ուղարկում եք, գաղտնագրված է։</translation>
    </message>
    <message id="introText2">
        <source>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</source>
        <translation>Բանկերն ու տեղական ծառայություններն աշխատում են ուղիղ, մնացածը՝ VPN-ով։ Միացված ժամանակ ոչինչ չի խափանվում։</translation>
    </message>
    <message id="introText3">
        <source>A free trial in a minute: no card, no password. Pick a plan only if you like it.</source>
        <translation>Անվճար փորձարկում մեկ րոպեում՝ առանց քարտի, առանց գաղտնաբառի։ Սակագին ընտրեք միայն, եթե ձեզ դուր գա։</translation>
    </message>
    <message id="introTitle2">
        <source>Local sites stay local</source>
        <translation>Տեղական կայքերը մնում են տեղական</translation>
    </message>
    <message id="introTitle3">
        <source>Try it free</source>
        <translation>Փորձեք անվճար</translation>
    </message>
    <message id="inviteLinkCopied">
        <source>Link copied</source>
        <translation>Հղումը պատճենվեց</translation>
    </message>
    <message id="inviteStats">
        <source>Friends who came: %1. Paid: %2.</source>
        <extracomment>%1 = invited (integer), %2 = paid (integer)</extracomment>
        <translation>Եկած ընկերներ՝ %1։ Վճարել են՝ %2։</translation>
    </message>
    <message id="inviteText">
        <source>Share your link. When a friend pays for the first time, you both get %1 days.</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Կիսվեք ձեր հղումով։ Երբ ընկերն առաջին անգամ վճարի, երկուսդ էլ կստանաք %1&#160;օր։</translation>
    </message>
    <message id="inviteTitle">
        <source>Invite friends</source>
        <translation>Հրավիրել ընկերներին</translation>
    </message>
    <message id="ipHidden">
        <source>Your own address is hidden</source>
        <translation>Ձեր իրական հասցեն թաքցված է</translation>
    </message>
    <message id="ipUnknown">
        <source>Couldn’t check. Tap to try again.</source>
        <translation>Չհաջողվեց ստուգել։ Հպեք՝ կրկին փորձելու համար։</translation>
    </message>
    <message id="ipVisible">
        <source>This is your own address</source>
        <translation>Սա ձեր իրական հասցեն է</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Լեզու</translation>
    </message>
    <message id="latencyMs">
        <source>%1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>%1&#160;մվ</translation>
    </message>
    <message id="later">
        <source>Later</source>
        <translation>Ավելի ուշ</translation>
    </message>
    <message id="noCodeEntered">
        <source>No code was entered.</source>
        <translation>Կոդը չի մուտքագրվել։</translation>
    </message>
    <message id="noResults">
        <source>Nothing found</source>
        <translation>Ոչինչ չի գտնվել</translation>
    </message>
    <message id="noServers">
        <source>No servers are available right now. Try again later.</source>
        <translation>Այս պահին հասանելի սերվերներ չկան։ Փորձեք ավելի ուշ։</translation>
    </message>
    <message id="notSignedIn">
        <source>Not signed in. Sign in with: %1</source>
        <extracomment>%1 = command (text)</extracomment>
        <translation>Դուք մուտք չեք գործել։ Մուտք գործեք՝ %1</translation>
    </message>
    <message id="notWorking">
        <source>Not working?</source>
        <translation>Չի՞ աշխատում</translation>
    </message>
    <message id="openTelegramAgain">
        <source>Open Telegram again</source>
        <translation>Կրկին բացել Telegram-ը</translation>
    </message>
    <message id="orSeparator">
        <source>or</source>
        <translation>կամ</translation>
    </message>
    <message id="plan">
        <source>Plan</source>
        <translation>Սակագին</translation>
    </message>
    <message id="recentLocations">
        <source>Recent</source>
        <translation>Վերջինները</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Հեռացնել</translation>
    </message>
    <message id="removeDeviceText">
        <source>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</source>
        <translation>Սարքը դուրս կգա հաշվից և այլևս չի կարողանա միանալ, նույնիսկ եթե այն կորել է կամ գողացվել։ Ձեր մյուս սարքերը կստանան նոր բանալիներ և կվերամիանան, երբ դրանց վրա բացեք հավելվածը։</translation>
    </message>
    <message id="removeDeviceTitle">
        <source>Remove this device?</source>
        <translation>Հեռացնե՞լ այս սարքը</translation>
    </message>
    <message id="removeFavourite">
        <source>Remove from favourites</source>
        <translation>Հեռացնել ընտրյալներից</translation>
    </message>
    <message id="reportPrivacy">
        <source>It has only what the check found, your country and the app version. Not who you are.</source>
        <translation>Այն պարունակում է միայն ստուգման արդյունքները, ձեր երկիրը և հավելվածի տարբերակը։ Ոչինչ այն մասին, թե ով եք դուք։</translation>
    </message>
    <message id="reportSent">
        <source>Thank you, the report is sent.</source>
        <translation>Շնորհակալություն, հաշվետվությունն ուղարկված է։</translation>
    </message>
    <message id="resendCode">
        <source>Send a new code</source>
        <translation>Ուղարկել նոր կոդ</translation>
    </message>
    <message id="resendIn">
        <source>New code in %1 s</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Նոր կոդ՝ %1&#160;վ հետո</translation>
    </message>
    <message id="retry">
        <source>Try again</source>
        <translation>Փորձել կրկին</translation>
    </message>
    <message id="search">
        <source>Search</source>
        <translation>Որոնում</translation>
    </message>
    <message id="sendCode">
        <source>Send code</source>
        <translation>Ուղարկել կոդը</translation>
    </message>
    <message id="sendReport">
        <source>Send the report</source>
        <translation>Ուղարկել հաշվետվությունը</translation>
    </message>
    <message id="serverOk">
        <source>Reachable · %1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>Հասանելի է · %1&#160;մվ</translation>
    </message>
    <message id="serverTimeout">
        <source>No answer</source>
        <translation>Պատասխան չկա</translation>
    </message>
    <message id="serverTlsFailed">
        <source>Blocked by your network</source>
        <translation>Արգելափակված է ձեր ցանցի կողմից</translation>
    </message>
    <message id="serverUnreachable">
        <source>Blocked or down</source>
        <translation>Արգելափակված է կամ չի աշխատում</translation>
    </message>
    <message id="settingsTitle">
        <source>Settings</source>
        <translation>Կարգավորումներ</translation>
    </message>
    <message id="signedInAs">
        <source>Signed in as %1</source>
        <extracomment>%1 = account (text)</extracomment>
        <translation>Մուտք եք գործել որպես %1</translation>
    </message>
    <message id="signedInWithTelegram">
        <source>Signed in with Telegram</source>
        <translation>Մուտք եք գործել Telegram-ով</translation>
    </message>
    <message id="signIn">
        <source>Sign in</source>
        <translation>Մուտք գործել</translation>
    </message>
    <message id="signInSubtitle">
        <source>We’ll email you a 6-digit code. No password needed.</source>
        <translation>Ձեր էլ. փոստին կուղարկենք 6-նիշ կոդ։ Գաղտնաբառ պետք չէ։</translation>
    </message>
    <message id="signInTitle">
        <source>Sign in</source>
        <translation>Մուտք</translation>
    </message>
    <message id="signOut">
        <source>Sign out</source>
        <translation>Դուրս գալ</translation>
    </message>
    <message id="sizeGB">
        <source>%1 GB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;ԳԲ</translation>
    </message>
    <message id="sizeKB">
        <source>%1 KB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;ԿԲ</translation>
    </message>
    <message id="sizeMB">
        <source>%1 MB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;ՄԲ</translation>
    </message>
    <message id="smartRouting">
        <source>Local sites go direct</source>
        <translation>Տեղական կայքերը՝ ուղիղ</translation>
    </message>
    <message id="speedKbps">
        <source>%1 kb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;կբիթ/վ</translation>
    </message>
    <message id="speedMbps">
        <source>%1 Mb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Մբիթ/վ</translation>
    </message>
    <message id="startTrial">
        <source>Start %1-day free trial</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Սկսել %1-օրյա անվճար փորձարկումը</translation>
    </message>
    <message id="statusConnected">
        <source>Connected</source>
        <translation>Միացված է</translation>
    </message>
    <message id="statusConnecting">
        <source>Connecting…</source>
        <translation>Միացում…</translation>
    </message>
    <message id="statusDisconnected">
        <source>Not connected</source>
        <translation>Միացված չէ</translation>
    </message>
    <message id="statusDisconnecting">
        <source>Disconnecting…</source>
        <translation>Անջատում…</translation>
    </message>
    <message id="supportHint">
        <source>What happened, on which device, and what you already tried</source>
        <translation>Ինչ է պատահել, որ սարքում և ինչ եք արդեն փորձել</translation>
    </message>
    <message id="supportSend">
        <source>Send</source>
        <translation>Ուղարկել</translation>
    </message>
    <message id="supportSentEmail">
        <source>Sent. We’ll answer by email to %1.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Ուղարկված է։ Կպատասխանենք էլ. փոստով՝ %1 հասցեին։</translation>
    </message>
    <message id="supportSentTelegram">
        <source>Sent. We’ll answer in Telegram, in our bot.</source>
        <translation>Ուղարկված է։ Կպատասխանենք Telegram-ում՝ մեր բոտում։</translation>
    </message>
    <message id="supportText">
        <source>Something not working, or a question about your access? Write to us. We usually answer within a day.</source>
        <translation>Ինչ-որ բան չի՞ աշխատում, կամ հարց ունեք ձեր հասանելիության վերաբերյալ։ Գրեք մեզ։ Սովորաբար պատասխանում ենք մեկ օրվա ընթացքում։</translation>
    </message>
    <message id="supportTitle">
        <source>Support</source>
        <translation>Աջակցություն</translation>
    </message>
    <message id="systemLanguage">
        <source>Device language</source>
        <translation>Սարքի լեզուն</translation>
    </message>
    <message id="tapToConnect">
        <source>Tap to connect</source>
        <translation>Հպեք՝ միանալու համար</translation>
    </message>
    <message id="telegramExpired">
        <source>The sign-in expired or was cancelled. Try again.</source>
        <translation>Մուտքի ժամկետն անցել է, կամ այն չեղարկվել է։ Փորձեք կրկին։</translation>
    </message>
    <message id="telegramUnavailable">
        <source>Signing in with Telegram isn’t available yet. Use your email.</source>
        <translation>Telegram-ով մուտքը դեռ հասանելի չէ։ Օգտագործեք ձեր էլ. փոստը։</translation>
    </message>
    <message id="telegramWaitText">
        <source>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</source>
        <translation>Մեր բոտում սեղմեք «Start», ապա՝ «Այո, մուտք գործել»։ Հետո վերադարձեք այստեղ։</translation>
    </message>
    <message id="telegramWaitTitle">
        <source>Confirm in Telegram</source>
        <translation>Հաստատեք Telegram-ում</translation>
    </message>
    <message id="thisDevice">
        <source>This device</source>
        <translation>Այս սարքը</translation>
    </message>
    <message id="trayQuit">
        <source>Quit</source>
        <translation>Ելք</translation>
    </message>
    <message id="trayShow">
        <source>Show window</source>
        <translation>Ցույց տալ պատուհանը</translation>
    </message>
    <message id="trial">
        <source>Free trial</source>
        <translation>Անվճար փորձարկում</translation>
    </message>
    <message id="trialText">
        <source>Choose the country you’re in. We’ll pick the best servers for it.</source>
        <translation>Ընտրեք երկիրը, որտեղ գտնվում եք։ Մենք կընտրենք դրա համար լավագույն սերվերները։</translation>
    </message>
    <message id="trialTitle">
        <source>Start your free trial</source>
        <translation>Սկսեք անվճար փորձարկումը</translation>
    </message>
    <message id="trialUsed">
        <source>You have already used your free trial.</source>
        <translation>Դուք արդեն օգտագործել եք անվճար փորձարկումը։</translation>
    </message>
    <message id="updateRequiredText">
        <source>This version no longer works. Download the new one and open the file to install it.</source>
        <translation>Այս տարբերակն այլևս չի աշխատում։ Ներբեռնեք նորը և բացեք ֆայլը՝ այն տեղադրելու համար։</translation>
    </message>
    <message id="updateRequiredTitle">
        <source>Update the app</source>
        <translation>Թարմացրեք հավելվածը</translation>
    </message>
    <message id="updateText">
        <source>Download it and open the file to install it. Your settings stay.</source>
        <translation>Ներբեռնեք այն և բացեք ֆայլը՝ տեղադրելու համար։ Ձեր կարգավորումները կպահպանվեն։</translation>
    </message>
    <message id="updateTitle">
        <source>Version %1 is out</source>
        <extracomment>%1 = version (text)</extracomment>
        <translation>Թողարկվել է %1 տարբերակը</translation>
    </message>
    <message id="uploadLabel">
        <source>Upload</source>
        <translation>Վերբեռնում</translation>
    </message>
    <message id="useEmailInstead">
        <source>Use email instead</source>
        <translation>Փոխարենն օգտագործել էլ. փոստ</translation>
    </message>
    <message id="vpnServiceText">
        <source>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</source>
        <translation>Հավելվածը միանում է իր VPN ծառայության միջոցով, որը կարգավորում է տեղադրիչը։ Նորից տեղադրեք հավելվածը, ապա միացեք։</translation>
    </message>
    <message id="vpnServiceTitle">
        <source>The VPN service isn’t running</source>
        <translation>VPN ծառայությունը գործարկված չէ</translation>
    </message>
    <message id="vpnUnavailable">
        <source>This build doesn’t include the VPN engine yet.</source>
        <translation>Այս տարբերակը դեռ չի պարունակում VPN շարժիչը։</translation>
    </message>
    <message id="whatSitesSee">
        <source>What sites see</source>
        <translation>Ինչ են տեսնում կայքերը</translation>
    </message>
    <message id="yourCountry">
        <source>Your country</source>
        <translation>Ձեր երկիրը</translation>
    </message>
</context>
</TS>
