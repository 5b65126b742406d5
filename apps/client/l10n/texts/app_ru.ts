<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name></name>
    <message id="accessEnded">
        <source>Your access has ended</source>
        <translation>Ваш доступ закончился</translation>
    </message>
    <message id="accessEndedText">
        <source>Choose a plan on our website to continue.</source>
        <translation>Чтобы продолжить, выберите тариф на нашем сайте.</translation>
    </message>
    <message id="account">
        <source>My account</source>
        <translation>Мой аккаунт</translation>
    </message>
    <message id="activeUntil">
        <source>Until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Действует до %1</translation>
    </message>
    <message id="addFavourite">
        <source>Add to favourites</source>
        <translation>Добавить в избранное</translation>
    </message>
    <message id="adsBlocked">
        <source>Ads blocked</source>
        <translation>Реклама заблокирована</translation>
    </message>
    <message id="adviceAllBlocked">
        <source>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</source>
        <translation>Сейчас наши серверы недоступны из вашей сети. Попробуйте другую сеть (Wi-Fi или мобильный интернет) и отправьте нам отчёт — он поможет нам всё исправить.</translation>
    </message>
    <message id="adviceAllOk">
        <source>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</source>
        <translation>Наши серверы доступны из вашей сети. Если всё равно не работает, отправьте нам отчёт, и мы разберёмся.</translation>
    </message>
    <message id="adviceNoService">
        <source>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</source>
        <translation>Не удаётся связаться с нашим сервисом. Проверьте подключение к интернету. Если другие сайты открываются, отправьте отчёт позже из другой сети.</translation>
    </message>
    <message id="adviceSomeBlocked">
        <source>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</source>
        <translation>Некоторые серверы заблокированы в вашей сети. При подключении будут выбраны работающие — или выберите локацию, которая работает.</translation>
    </message>
    <message id="allLocations">
        <source>All locations</source>
        <translation>Все локации</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Оформление</translation>
    </message>
    <message id="appearanceDark">
        <source>Dark</source>
        <translation>Тёмное</translation>
    </message>
    <message id="appearanceLight">
        <source>Light</source>
        <translation>Светлое</translation>
    </message>
    <message id="appearanceSystem">
        <source>System</source>
        <translation>Как в системе</translation>
    </message>
    <message id="appTagline">
        <source>Internet without borders</source>
        <translation>Интернет без границ</translation>
    </message>
    <message id="autoConnect">
        <source>Connect when the app opens</source>
        <translation>Подключаться при запуске</translation>
    </message>
    <message id="automatic">
        <source>Automatic</source>
        <translation>Автоматически</translation>
    </message>
    <message id="automaticHint">
        <source>The best server for your country</source>
        <translation>Лучший сервер для вашей страны</translation>
    </message>
    <message id="blockAds">
        <source>Block ads and trackers</source>
        <translation>Блокировать рекламу и трекеры</translation>
    </message>
    <message id="blockAdsHint">
        <source>In apps and on sites, while connected. If something doesn’t load, turn it off.</source>
        <translation>В приложениях и на сайтах, пока VPN подключён. Если что-то не загружается, отключите блокировку.</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="changeEmail">
        <source>Use another email</source>
        <translation>Указать другую почту</translation>
    </message>
    <message id="checkAccess">
        <source>Your access</source>
        <translation>Ваш доступ</translation>
    </message>
    <message id="checkAccessEnded">
        <source>Ended</source>
        <translation>Закончился</translation>
    </message>
    <message id="checkAccessOk">
        <source>Active until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Активен до %1</translation>
    </message>
    <message id="checkAgain">
        <source>Check again</source>
        <translation>Проверить снова</translation>
    </message>
    <message id="checkButton">
        <source>Check</source>
        <translation>Проверить</translation>
    </message>
    <message id="checkDisconnectFirst">
        <source>Disconnect first, so the check uses your own network.</source>
        <translation>Сначала отключитесь, чтобы проверка шла через вашу собственную сеть.</translation>
    </message>
    <message id="checkRunning">
        <source>Checking…</source>
        <translation>Проверяем…</translation>
    </message>
    <message id="checkServers">
        <source>Servers</source>
        <translation>Серверы</translation>
    </message>
    <message id="checkService">
        <source>Our service</source>
        <translation>Наш сервис</translation>
    </message>
    <message id="checkServiceFailed">
        <source>Can't be reached from your network</source>
        <translation>Недоступен из вашей сети</translation>
    </message>
    <message id="checkServiceMirror">
        <source>Answers through a backup address</source>
        <translation>Отвечает через резервный адрес</translation>
    </message>
    <message id="checkServiceOk">
        <source>Answers</source>
        <translation>Отвечает</translation>
    </message>
    <message id="checkTitle">
        <source>Connection check</source>
        <translation>Проверка подключения</translation>
    </message>
    <message id="chooseLocation">
        <source>Choose a location</source>
        <translation>Выберите локацию</translation>
    </message>
    <message id="choosePlan">
        <source>Choose a plan</source>
        <translation>Выбрать тариф</translation>
    </message>
    <message id="codeAdded">
        <source>Days added: %1. Active until %2.</source>
        <extracomment>%1 = days (integer), %2 = date (text)</extracomment>
        <translation>Добавлено дней: %1. Доступ активен до %2.</translation>
    </message>
    <message id="codeAlreadyUsed">
        <source>You have used this code already.</source>
        <translation>Вы уже использовали этот код.</translation>
    </message>
    <message id="codeApply">
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message id="codeInvalid">
        <source>There is no such code, or its time is over.</source>
        <translation>Такого кода нет, или срок его действия истёк.</translation>
    </message>
    <message id="codeLabel">
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message id="codeSent">
        <source>We sent a code to %1. It works for 10 minutes.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Мы отправили код на %1. Он действует 10 минут.</translation>
    </message>
    <message id="codeTitle">
        <source>Check your email</source>
        <translation>Проверьте почту</translation>
    </message>
    <message id="codeUsedUp">
        <source>This code has been used as many times as it allows.</source>
        <translation>Этот код уже использован максимальное число раз.</translation>
    </message>
    <message id="comingSoon">
        <source>Coming soon</source>
        <translation>Скоро</translation>
    </message>
    <message id="connect">
        <source>Connect</source>
        <translation>Подключиться</translation>
    </message>
    <message id="connectFailed">
        <source>Couldn’t connect. Try again or choose another location.</source>
        <translation>Не удалось подключиться. Попробуйте ещё раз или выберите другую локацию.</translation>
    </message>
    <message id="connectionTitle">
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
    <message id="contactSupport">
        <source>Contact support</source>
        <translation>Написать в поддержку</translation>
    </message>
    <message id="continueWithTelegram">
        <source>Continue with Telegram</source>
        <translation>Продолжить через Telegram</translation>
    </message>
    <message id="copyInviteLink">
        <source>Copy link</source>
        <translation>Скопировать ссылку</translation>
    </message>
    <message id="countryUnavailable">
        <source>This country isn’t available yet.</source>
        <translation>Эта страна пока недоступна.</translation>
    </message>
    <message id="dataUsed">
        <source>Used this time: %1</source>
        <extracomment>%1 = amount (text)</extracomment>
        <translation>За это подключение: %1</translation>
    </message>
    <message id="daysLeft">
        <source>Days left: %1</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Осталось дней: %1</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Удалить аккаунт</translation>
    </message>
    <message id="deviceLimitText">
        <source>Your access works on %1 devices. Remove one to connect this one.</source>
        <extracomment>%1 = limit (integer)</extracomment>
        <translation>Лимит устройств для вашего доступа: %1. Удалите одно, чтобы подключить это.</translation>
    </message>
    <message id="deviceLimitTitle">
        <source>All your devices are in use</source>
        <translation>Все места для устройств заняты</translation>
    </message>
    <message id="devicesTitle">
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message id="devicesUsed">
        <source>In use: %1 of %2</source>
        <extracomment>%1 = used (integer), %2 = limit (integer)</extracomment>
        <translation>Занято: %1 из %2</translation>
    </message>
    <message id="disconnect">
        <source>Disconnect</source>
        <translation>Отключиться</translation>
    </message>
    <message id="download">
        <source>Download</source>
        <translation>Скачать</translation>
    </message>
    <message id="downloadLabel">
        <source>Download</source>
        <translation>Приём</translation>
    </message>
    <message id="emailInvalid">
        <source>Enter a valid email.</source>
        <translation>Введите корректный адрес почты.</translation>
    </message>
    <message id="emailLabel">
        <source>Email</source>
        <translation>Эл. почта</translation>
    </message>
    <message id="encrypted">
        <source>Traffic is encrypted</source>
        <translation>Трафик зашифрован</translation>
    </message>
    <message id="endedOn">
        <source>Ended on %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Закончился %1</translation>
    </message>
    <message id="errorGeneric">
        <source>Something went wrong. Please try again.</source>
        <translation>Что-то пошло не так. Попробуйте ещё раз.</translation>
    </message>
    <message id="errorInvalidCode">
        <source>The code is wrong or has expired.</source>
        <translation>Неверный код, или срок его действия истёк.</translation>
    </message>
    <message id="errorNetwork">
        <source>Can’t reach our server. Check your internet and try again.</source>
        <translation>Не удаётся связаться с нашим сервером. Проверьте интернет и попробуйте ещё раз.</translation>
    </message>
    <message id="errorRateLimited">
        <source>Wait %1 seconds before asking for a new code.</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Подождите %1&#160;с, прежде чем запрашивать новый код.</translation>
    </message>
    <message id="errorTooManyAttempts">
        <source>Too many tries. Ask for a new code.</source>
        <translation>Слишком много попыток. Запросите новый код.</translation>
    </message>
    <message id="favourites">
        <source>Favourites</source>
        <translation>Избранное</translation>
    </message>
    <message id="haveCode">
        <source>Have a promo or gift code?</source>
        <translation>Есть промокод или подарочный код?</translation>
    </message>
    <message id="helpTitle">
        <source>Help</source>
        <translation>Помощь</translation>
    </message>
    <message id="introNext">
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message id="introSkip">
        <source>Skip</source>
        <translation>Пропустить</translation>
    </message>
    <message id="introStart">
        <source>Get started</source>
        <translation>Начать</translation>
    </message>
    <message id="introText1">
        <source>One tap and you’re connected. Everything you send is encrypted.</source>
        <translation>Одно касание — и вы подключены. Всё, что вы отправляете, зашифровано.</translation>
    </message>
    <message id="introText2">
        <source>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</source>
        <translation>Банки и местные сервисы работают напрямую, остальное — через VPN. Пока вы подключены, ничего не ломается.</translation>
    </message>
    <message id="introText3">
        <source>A free trial in a minute: no card, no password. Pick a plan only if you like it.</source>
        <translation>Бесплатный пробный период за минуту: без карты и без пароля. Тариф выберете, только если понравится.</translation>
    </message>
    <message id="introTitle2">
        <source>Local sites stay local</source>
        <translation>Местные сайты — напрямую</translation>
    </message>
    <message id="introTitle3">
        <source>Try it free</source>
        <translation>Попробуйте бесплатно</translation>
    </message>
    <message id="inviteLinkCopied">
        <source>Link copied</source>
        <translation>Ссылка скопирована</translation>
    </message>
    <message id="inviteStats">
        <source>Friends who came: %1. Paid: %2.</source>
        <extracomment>%1 = invited (integer), %2 = paid (integer)</extracomment>
        <translation>Пришло друзей: %1. Оплатили: %2.</translation>
    </message>
    <message id="inviteText">
        <source>Share your link. When a friend pays for the first time, you both get %1 days.</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Поделитесь своей ссылкой. Когда друг впервые оплатит доступ, вы оба получите бонусные дни: %1.</translation>
    </message>
    <message id="inviteTitle">
        <source>Invite friends</source>
        <translation>Пригласить друзей</translation>
    </message>
    <message id="ipHidden">
        <source>Your own address is hidden</source>
        <translation>Ваш настоящий адрес скрыт</translation>
    </message>
    <message id="ipUnknown">
        <source>Couldn’t check. Tap to try again.</source>
        <translation>Не удалось проверить. Нажмите, чтобы повторить.</translation>
    </message>
    <message id="ipVisible">
        <source>This is your own address</source>
        <translation>Это ваш настоящий адрес</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message id="latencyMs">
        <source>%1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>%1&#160;мс</translation>
    </message>
    <message id="later">
        <source>Later</source>
        <translation>Позже</translation>
    </message>
    <message id="noCodeEntered">
        <source>No code was entered.</source>
        <translation>Код не введён.</translation>
    </message>
    <message id="noResults">
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message id="noServers">
        <source>No servers are available right now. Try again later.</source>
        <translation>Сейчас нет доступных серверов. Попробуйте позже.</translation>
    </message>
    <message id="notSignedIn">
        <source>Not signed in. Sign in with: %1</source>
        <extracomment>%1 = command (text)</extracomment>
        <translation>Вход не выполнен. Войдите командой: %1</translation>
    </message>
    <message id="notWorking">
        <source>Not working?</source>
        <translation>Не работает?</translation>
    </message>
    <message id="openTelegramAgain">
        <source>Open Telegram again</source>
        <translation>Открыть Telegram снова</translation>
    </message>
    <message id="orSeparator">
        <source>or</source>
        <translation>или</translation>
    </message>
    <message id="plan">
        <source>Plan</source>
        <translation>Тариф</translation>
    </message>
    <message id="recentLocations">
        <source>Recent</source>
        <translation>Недавние</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message id="removeDeviceText">
        <source>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</source>
        <translation>Устройство выйдет из аккаунта и больше не сможет подключаться, даже если его потеряли или украли. Остальные ваши устройства получат новые ключи и переподключатся, когда вы откроете на них приложение.</translation>
    </message>
    <message id="removeDeviceTitle">
        <source>Remove this device?</source>
        <translation>Удалить это устройство?</translation>
    </message>
    <message id="removeFavourite">
        <source>Remove from favourites</source>
        <translation>Убрать из избранного</translation>
    </message>
    <message id="reportPrivacy">
        <source>It has only what the check found, your country and the app version. Not who you are.</source>
        <translation>В нём только результаты проверки, ваша страна и версия приложения. Ничего о том, кто вы.</translation>
    </message>
    <message id="reportSent">
        <source>Thank you, the report is sent.</source>
        <translation>Спасибо, отчёт отправлен.</translation>
    </message>
    <message id="resendCode">
        <source>Send a new code</source>
        <translation>Отправить новый код</translation>
    </message>
    <message id="resendIn">
        <source>New code in %1 s</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Новый код через %1&#160;с</translation>
    </message>
    <message id="retry">
        <source>Try again</source>
        <translation>Повторить</translation>
    </message>
    <message id="search">
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message id="sendCode">
        <source>Send code</source>
        <translation>Отправить код</translation>
    </message>
    <message id="sendReport">
        <source>Send the report</source>
        <translation>Отправить отчёт</translation>
    </message>
    <message id="serverOk">
        <source>Reachable · %1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>Доступен · %1&#160;мс</translation>
    </message>
    <message id="serverTimeout">
        <source>No answer</source>
        <translation>Нет ответа</translation>
    </message>
    <message id="serverTlsFailed">
        <source>Blocked by your network</source>
        <translation>Заблокирован вашей сетью</translation>
    </message>
    <message id="serverUnreachable">
        <source>Blocked or down</source>
        <translation>Заблокирован или не работает</translation>
    </message>
    <message id="settingsTitle">
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message id="signedInAs">
        <source>Signed in as %1</source>
        <extracomment>%1 = account (text)</extracomment>
        <translation>Вы вошли как %1</translation>
    </message>
    <message id="signedInWithTelegram">
        <source>Signed in with Telegram</source>
        <translation>Вы вошли через Telegram</translation>
    </message>
    <message id="signIn">
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
    <message id="signInSubtitle">
        <source>We’ll email you a 6-digit code. No password needed.</source>
        <translation>Мы пришлём на почту 6-значный код. Пароль не нужен.</translation>
    </message>
    <message id="signInTitle">
        <source>Sign in</source>
        <translation>Вход</translation>
    </message>
    <message id="signOut">
        <source>Sign out</source>
        <translation>Выйти</translation>
    </message>
    <message id="sizeGB">
        <source>%1 GB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;ГБ</translation>
    </message>
    <message id="sizeKB">
        <source>%1 KB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;КБ</translation>
    </message>
    <message id="sizeMB">
        <source>%1 MB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;МБ</translation>
    </message>
    <message id="smartRouting">
        <source>Local sites go direct</source>
        <translation>Местные сайты — напрямую</translation>
    </message>
    <message id="speedKbps">
        <source>%1 kb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;кбит/с</translation>
    </message>
    <message id="speedMbps">
        <source>%1 Mb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Мбит/с</translation>
    </message>
    <message id="startTrial">
        <source>Start %1-day free trial</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Попробовать %1&#160;дн. бесплатно</translation>
    </message>
    <message id="statusConnected">
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message id="statusConnecting">
        <source>Connecting…</source>
        <translation>Подключение…</translation>
    </message>
    <message id="statusDisconnected">
        <source>Not connected</source>
        <translation>Не подключено</translation>
    </message>
    <message id="statusDisconnecting">
        <source>Disconnecting…</source>
        <translation>Отключение…</translation>
    </message>
    <message id="supportHint">
        <source>What happened, on which device, and what you already tried</source>
        <translation>Что случилось, на каком устройстве и что вы уже пробовали</translation>
    </message>
    <message id="supportSend">
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message id="supportSentEmail">
        <source>Sent. We’ll answer by email to %1.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Отправлено. Мы ответим на почту %1.</translation>
    </message>
    <message id="supportSentTelegram">
        <source>Sent. We’ll answer in Telegram, in our bot.</source>
        <translation>Отправлено. Мы ответим в Telegram, в нашем боте.</translation>
    </message>
    <message id="supportText">
        <source>Something not working, or a question about your access? Write to us. We usually answer within a day.</source>
        <translation>Что-то не работает или есть вопрос о доступе? Напишите нам. Обычно мы отвечаем в течение дня.</translation>
    </message>
    <message id="supportTitle">
        <source>Support</source>
        <translation>Поддержка</translation>
    </message>
    <message id="systemLanguage">
        <source>Device language</source>
        <translation>Язык устройства</translation>
    </message>
    <message id="tapToConnect">
        <source>Tap to connect</source>
        <translation>Нажмите, чтобы подключиться</translation>
    </message>
    <message id="telegramExpired">
        <source>The sign-in expired or was cancelled. Try again.</source>
        <translation>Время входа истекло, или вход был отменён. Попробуйте ещё раз.</translation>
    </message>
    <message id="telegramUnavailable">
        <source>Signing in with Telegram isn’t available yet. Use your email.</source>
        <translation>Вход через Telegram пока недоступен. Войдите по почте.</translation>
    </message>
    <message id="telegramWaitText">
        <source>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</source>
        <translation>В нашем боте нажмите «Запустить», затем «Да, войти». Потом вернитесь сюда.</translation>
    </message>
    <message id="telegramWaitTitle">
        <source>Confirm in Telegram</source>
        <translation>Подтвердите в Telegram</translation>
    </message>
    <message id="thisDevice">
        <source>This device</source>
        <translation>Это устройство</translation>
    </message>
    <message id="trayQuit">
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message id="trayShow">
        <source>Show window</source>
        <translation>Показать окно</translation>
    </message>
    <message id="trial">
        <source>Free trial</source>
        <translation>Пробный период</translation>
    </message>
    <message id="trialText">
        <source>Choose the country you’re in. We’ll pick the best servers for it.</source>
        <translation>Выберите страну, в которой вы находитесь. Мы подберём для неё лучшие серверы.</translation>
    </message>
    <message id="trialTitle">
        <source>Start your free trial</source>
        <translation>Начните бесплатный пробный период</translation>
    </message>
    <message id="trialUsed">
        <source>You have already used your free trial.</source>
        <translation>Вы уже использовали бесплатный пробный период.</translation>
    </message>
    <message id="updateRequiredText">
        <source>This version no longer works. Download the new one and open the file to install it.</source>
        <translation>Эта версия больше не работает. Скачайте новую и откройте файл, чтобы её установить.</translation>
    </message>
    <message id="updateRequiredTitle">
        <source>Update the app</source>
        <translation>Обновите приложение</translation>
    </message>
    <message id="updateText">
        <source>Download it and open the file to install it. Your settings stay.</source>
        <translation>Скачайте её и откройте файл, чтобы установить. Ваши настройки сохранятся.</translation>
    </message>
    <message id="updateTitle">
        <source>Version %1 is out</source>
        <extracomment>%1 = version (text)</extracomment>
        <translation>Вышла версия %1</translation>
    </message>
    <message id="uploadLabel">
        <source>Upload</source>
        <translation>Передача</translation>
    </message>
    <message id="useEmailInstead">
        <source>Use email instead</source>
        <translation>Войти по почте</translation>
    </message>
    <message id="vpnServiceText">
        <source>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</source>
        <translation>Приложение подключается через свою службу VPN, которую настраивает программа установки. Переустановите приложение и подключитесь снова.</translation>
    </message>
    <message id="vpnServiceTitle">
        <source>The VPN service isn’t running</source>
        <translation>Служба VPN не запущена</translation>
    </message>
    <message id="vpnUnavailable">
        <source>This build doesn’t include the VPN engine yet.</source>
        <translation>В этой сборке пока нет VPN-движка.</translation>
    </message>
    <message id="whatSitesSee">
        <source>What sites see</source>
        <translation>Что видят сайты</translation>
    </message>
    <message id="yourCountry">
        <source>Your country</source>
        <translation>Ваша страна</translation>
    </message>
</context>
</TS>
