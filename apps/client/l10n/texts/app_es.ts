<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name></name>
    <message id="accessEnded">
        <source>Your access has ended</source>
        <translation>Tu acceso ha terminado</translation>
    </message>
    <message id="accessEndedText">
        <source>Choose a plan on our website to continue.</source>
        <translation>Elige un plan en nuestra web para continuar.</translation>
    </message>
    <message id="account">
        <source>My account</source>
        <translation>Mi cuenta</translation>
    </message>
    <message id="activeUntil">
        <source>Until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Hasta el %1</translation>
    </message>
    <message id="addFavourite">
        <source>Add to favourites</source>
        <translation>Añadir a favoritos</translation>
    </message>
    <message id="adsBlocked">
        <source>Ads blocked</source>
        <translation>Anuncios bloqueados</translation>
    </message>
    <message id="adviceAllBlocked">
        <source>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</source>
        <translation>Ahora mismo no se puede acceder a nuestros servidores desde tu red. Prueba con otra red (wifi o datos móviles) y envíanos el informe: nos ayuda a solucionarlo.</translation>
    </message>
    <message id="adviceAllOk">
        <source>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</source>
        <translation>Se puede acceder a nuestros servidores desde tu red. Si aun así no funciona, envíanos el informe y lo revisaremos.</translation>
    </message>
    <message id="adviceNoService">
        <source>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</source>
        <translation>No podemos conectar con nuestro servicio. Comprueba tu conexión a internet. Si otros sitios cargan, envía el informe más tarde desde otra red.</translation>
    </message>
    <message id="adviceSomeBlocked">
        <source>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</source>
        <translation>Algunos servidores están bloqueados en tu red. Al conectar se prueban los que funcionan, o puedes elegir una ubicación que funcione.</translation>
    </message>
    <message id="allLocations">
        <source>All locations</source>
        <translation>Todas las ubicaciones</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Apariencia</translation>
    </message>
    <message id="appearanceDark">
        <source>Dark</source>
        <translation>Oscuro</translation>
    </message>
    <message id="appearanceLight">
        <source>Light</source>
        <translation>Claro</translation>
    </message>
    <message id="appearanceSystem">
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message id="appTagline">
        <source>Internet without borders</source>
        <translation>Internet sin fronteras</translation>
    </message>
    <message id="autoConnect">
        <source>Connect when the app opens</source>
        <translation>Conectar al abrir la app</translation>
    </message>
    <message id="automatic">
        <source>Automatic</source>
        <translation>Automático</translation>
    </message>
    <message id="automaticHint">
        <source>The best server for your country</source>
        <translation>El mejor servidor para tu país</translation>
    </message>
    <message id="blockAds">
        <source>Block ads and trackers</source>
        <translation>Bloquear anuncios y rastreadores</translation>
    </message>
    <message id="blockAdsHint">
        <source>In apps and on sites, while connected. If something doesn’t load, turn it off.</source>
        <translation>En apps y sitios web, mientras estés conectado. Si algo no carga, desactívalo.</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message id="changeEmail">
        <source>Use another email</source>
        <translation>Usar otro correo</translation>
    </message>
    <message id="checkAccess">
        <source>Your access</source>
        <translation>Tu acceso</translation>
    </message>
    <message id="checkAccessEnded">
        <source>Ended</source>
        <translation>Terminado</translation>
    </message>
    <message id="checkAccessOk">
        <source>Active until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Activo hasta el %1</translation>
    </message>
    <message id="checkAgain">
        <source>Check again</source>
        <translation>Volver a comprobar</translation>
    </message>
    <message id="checkButton">
        <source>Check</source>
        <translation>Comprobar</translation>
    </message>
    <message id="checkDisconnectFirst">
        <source>Disconnect first, so the check uses your own network.</source>
        <translation>Desconéctate primero para que la comprobación use tu propia red.</translation>
    </message>
    <message id="checkRunning">
        <source>Checking…</source>
        <translation>Comprobando…</translation>
    </message>
    <message id="checkServers">
        <source>Servers</source>
        <translation>Servidores</translation>
    </message>
    <message id="checkService">
        <source>Our service</source>
        <translation>Nuestro servicio</translation>
    </message>
    <message id="checkServiceFailed">
        <source>Can't be reached from your network</source>
        <translation>Inaccesible desde tu red</translation>
    </message>
    <message id="checkServiceMirror">
        <source>Answers through a backup address</source>
        <translation>Responde a través de una dirección de respaldo</translation>
    </message>
    <message id="checkServiceOk">
        <source>Answers</source>
        <translation>Responde</translation>
    </message>
    <message id="checkTitle">
        <source>Connection check</source>
        <translation>Comprobación de conexión</translation>
    </message>
    <message id="chooseLocation">
        <source>Choose a location</source>
        <translation>Elige una ubicación</translation>
    </message>
    <message id="choosePlan">
        <source>Choose a plan</source>
        <translation>Elegir un plan</translation>
    </message>
    <message id="codeAdded">
        <source>Days added: %1. Active until %2.</source>
        <extracomment>%1 = days (integer), %2 = date (text)</extracomment>
        <translation>Días añadidos: %1. Activo hasta el %2.</translation>
    </message>
    <message id="codeAlreadyUsed">
        <source>You have used this code already.</source>
        <translation>Ya has usado este código.</translation>
    </message>
    <message id="codeApply">
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message id="codeInvalid">
        <source>There is no such code, or its time is over.</source>
        <translation>Ese código no existe o ya ha caducado.</translation>
    </message>
    <message id="codeLabel">
        <source>Code</source>
        <translation>Código</translation>
    </message>
    <message id="codeSent">
        <source>We sent a code to %1. It works for 10 minutes.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Hemos enviado un código a %1. Es válido durante 10 minutos.</translation>
    </message>
    <message id="codeTitle">
        <source>Check your email</source>
        <translation>Revisa tu correo</translation>
    </message>
    <message id="codeUsedUp">
        <source>This code has been used as many times as it allows.</source>
        <translation>Este código ya se ha usado todas las veces permitidas.</translation>
    </message>
    <message id="comingSoon">
        <source>Coming soon</source>
        <translation>Próximamente</translation>
    </message>
    <message id="connect">
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message id="connectFailed">
        <source>Couldn’t connect. Try again or choose another location.</source>
        <translation>No se ha podido conectar. Inténtalo de nuevo o elige otra ubicación.</translation>
    </message>
    <message id="connectionTitle">
        <source>Connection</source>
        <translation>Conexión</translation>
    </message>
    <message id="contactSupport">
        <source>Contact support</source>
        <translation>Contactar con soporte</translation>
    </message>
    <message id="continueWithTelegram">
        <source>Continue with Telegram</source>
        <translation>Continuar con Telegram</translation>
    </message>
    <message id="copyInviteLink">
        <source>Copy link</source>
        <translation>Copiar enlace</translation>
    </message>
    <message id="countryUnavailable">
        <source>This country isn’t available yet.</source>
        <translation>Este país aún no está disponible.</translation>
    </message>
    <message id="dataUsed">
        <source>Used this time: %1</source>
        <extracomment>%1 = amount (text)</extracomment>
        <translation>Usado en esta conexión: %1</translation>
    </message>
    <message id="daysLeft">
        <source>Days left: %1</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Días restantes: %1</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Eliminar cuenta</translation>
    </message>
    <message id="deviceLimitText">
        <source>Your access works on %1 devices. Remove one to connect this one.</source>
        <extracomment>%1 = limit (integer)</extracomment>
        <translation>Límite de dispositivos de tu acceso: %1. Quita uno para conectar este.</translation>
    </message>
    <message id="deviceLimitTitle">
        <source>All your devices are in use</source>
        <translation>Has llegado al límite de dispositivos</translation>
    </message>
    <message id="devicesTitle">
        <source>Devices</source>
        <translation>Dispositivos</translation>
    </message>
    <message id="devicesUsed">
        <source>In use: %1 of %2</source>
        <extracomment>%1 = used (integer), %2 = limit (integer)</extracomment>
        <translation>En uso: %1 de %2</translation>
    </message>
    <message id="disconnect">
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message id="download">
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message id="downloadLabel">
        <source>Download</source>
        <translation>Descarga</translation>
    </message>
    <message id="emailInvalid">
        <source>Enter a valid email.</source>
        <translation>Introduce un correo válido.</translation>
    </message>
    <message id="emailLabel">
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
    <message id="encrypted">
        <source>Traffic is encrypted</source>
        <translation>Tráfico cifrado</translation>
    </message>
    <message id="endedOn">
        <source>Ended on %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Terminó el %1</translation>
    </message>
    <message id="errorGeneric">
        <source>Something went wrong. Please try again.</source>
        <translation>Algo ha salido mal. Inténtalo de nuevo.</translation>
    </message>
    <message id="errorInvalidCode">
        <source>The code is wrong or has expired.</source>
        <translation>El código es incorrecto o ha caducado.</translation>
    </message>
    <message id="errorNetwork">
        <source>Can’t reach our server. Check your internet and try again.</source>
        <translation>No podemos conectar con nuestro servidor. Comprueba tu conexión a internet e inténtalo de nuevo.</translation>
    </message>
    <message id="errorRateLimited">
        <source>Wait %1 seconds before asking for a new code.</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Espera %1&#160;s antes de pedir un código nuevo.</translation>
    </message>
    <message id="errorTooManyAttempts">
        <source>Too many tries. Ask for a new code.</source>
        <translation>Demasiados intentos. Pide un código nuevo.</translation>
    </message>
    <message id="favourites">
        <source>Favourites</source>
        <translation>Favoritos</translation>
    </message>
    <message id="haveCode">
        <source>Have a promo or gift code?</source>
        <translation>¿Tienes un código promocional o de regalo?</translation>
    </message>
    <message id="helpTitle">
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message id="introNext">
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message id="introSkip">
        <source>Skip</source>
        <translation>Omitir</translation>
    </message>
    <message id="introStart">
        <source>Get started</source>
        <translation>Empezar</translation>
    </message>
    <message id="introText1">
        <source>One tap and you’re connected. Everything you send is encrypted.</source>
        <translation>Un toque y ya estás conectado. Todo lo que envías va cifrado.</translation>
    </message>
    <message id="introText2">
        <source>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</source>
        <translation>Los bancos y los servicios locales van directos; el resto, por la VPN. Nada deja de funcionar mientras estás conectado.</translation>
    </message>
    <message id="introText3">
        <source>A free trial in a minute: no card, no password. Pick a plan only if you like it.</source>
        <translation>Una prueba gratis en un minuto: sin tarjeta ni contraseña. Elige un plan solo si te gusta.</translation>
    </message>
    <message id="introTitle2">
        <source>Local sites stay local</source>
        <translation>Lo local sigue siendo local</translation>
    </message>
    <message id="introTitle3">
        <source>Try it free</source>
        <translation>Pruébalo gratis</translation>
    </message>
    <message id="inviteLinkCopied">
        <source>Link copied</source>
        <translation>Enlace copiado</translation>
    </message>
    <message id="inviteStats">
        <source>Friends who came: %1. Paid: %2.</source>
        <extracomment>%1 = invited (integer), %2 = paid (integer)</extracomment>
        <translation>Amigos que se han unido: %1. Han pagado: %2.</translation>
    </message>
    <message id="inviteText">
        <source>Share your link. When a friend pays for the first time, you both get %1 days.</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Comparte tu enlace. Cuando un amigo pague por primera vez, cada uno de los dos recibe días extra: %1.</translation>
    </message>
    <message id="inviteTitle">
        <source>Invite friends</source>
        <translation>Invitar a amigos</translation>
    </message>
    <message id="ipHidden">
        <source>Your own address is hidden</source>
        <translation>Tu dirección real está oculta</translation>
    </message>
    <message id="ipUnknown">
        <source>Couldn’t check. Tap to try again.</source>
        <translation>No se pudo comprobar. Toca para reintentar.</translation>
    </message>
    <message id="ipVisible">
        <source>This is your own address</source>
        <translation>Esta es tu dirección real</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message id="latencyMs">
        <source>%1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>%1&#160;ms</translation>
    </message>
    <message id="later">
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message id="noCodeEntered">
        <source>No code was entered.</source>
        <translation>No se introdujo ningún código.</translation>
    </message>
    <message id="noResults">
        <source>Nothing found</source>
        <translation>No hay resultados</translation>
    </message>
    <message id="noServers">
        <source>No servers are available right now. Try again later.</source>
        <translation>Ahora mismo no hay servidores disponibles. Inténtalo más tarde.</translation>
    </message>
    <message id="notSignedIn">
        <source>Not signed in. Sign in with: %1</source>
        <extracomment>%1 = command (text)</extracomment>
        <translation>No has iniciado sesión. Inicia sesión con: %1</translation>
    </message>
    <message id="notWorking">
        <source>Not working?</source>
        <translation>¿No funciona?</translation>
    </message>
    <message id="openTelegramAgain">
        <source>Open Telegram again</source>
        <translation>Abrir Telegram de nuevo</translation>
    </message>
    <message id="orSeparator">
        <source>or</source>
        <translation>o</translation>
    </message>
    <message id="plan">
        <source>Plan</source>
        <translation>Plan</translation>
    </message>
    <message id="recentLocations">
        <source>Recent</source>
        <translation>Recientes</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message id="removeDeviceText">
        <source>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</source>
        <translation>Se cerrará su sesión y ya no podrá conectarse, aunque se haya perdido o lo hayan robado. Tus otros dispositivos recibirán claves nuevas y se volverán a conectar cuando abras la app en ellos.</translation>
    </message>
    <message id="removeDeviceTitle">
        <source>Remove this device?</source>
        <translation>¿Quitar este dispositivo?</translation>
    </message>
    <message id="removeFavourite">
        <source>Remove from favourites</source>
        <translation>Quitar de favoritos</translation>
    </message>
    <message id="reportPrivacy">
        <source>It has only what the check found, your country and the app version. Not who you are.</source>
        <translation>Solo incluye lo que encontró la comprobación, tu país y la versión de la app. No quién eres.</translation>
    </message>
    <message id="reportSent">
        <source>Thank you, the report is sent.</source>
        <translation>Gracias, el informe se ha enviado.</translation>
    </message>
    <message id="resendCode">
        <source>Send a new code</source>
        <translation>Enviar un código nuevo</translation>
    </message>
    <message id="resendIn">
        <source>New code in %1 s</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Nuevo código en %1&#160;s</translation>
    </message>
    <message id="retry">
        <source>Try again</source>
        <translation>Reintentar</translation>
    </message>
    <message id="search">
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message id="sendCode">
        <source>Send code</source>
        <translation>Enviar código</translation>
    </message>
    <message id="sendReport">
        <source>Send the report</source>
        <translation>Enviar el informe</translation>
    </message>
    <message id="serverOk">
        <source>Reachable · %1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>Accesible · %1&#160;ms</translation>
    </message>
    <message id="serverTimeout">
        <source>No answer</source>
        <translation>Sin respuesta</translation>
    </message>
    <message id="serverTlsFailed">
        <source>Blocked by your network</source>
        <translation>Bloqueado por tu red</translation>
    </message>
    <message id="serverUnreachable">
        <source>Blocked or down</source>
        <translation>Bloqueado o caído</translation>
    </message>
    <message id="settingsTitle">
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message id="signedInAs">
        <source>Signed in as %1</source>
        <extracomment>%1 = account (text)</extracomment>
        <translation>Sesión iniciada como %1</translation>
    </message>
    <message id="signedInWithTelegram">
        <source>Signed in with Telegram</source>
        <translation>Sesión iniciada con Telegram</translation>
    </message>
    <message id="signIn">
        <source>Sign in</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message id="signInSubtitle">
        <source>We’ll email you a 6-digit code. No password needed.</source>
        <translation>Te enviaremos por correo un código de 6 dígitos. Sin contraseña.</translation>
    </message>
    <message id="signInTitle">
        <source>Sign in</source>
        <translation>Inicia sesión</translation>
    </message>
    <message id="signOut">
        <source>Sign out</source>
        <translation>Cerrar sesión</translation>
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
        <translation>Conexión directa a sitios locales</translation>
    </message>
    <message id="speedKbps">
        <source>%1 kb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;kb/s</translation>
    </message>
    <message id="speedMbps">
        <source>%1 Mb/s</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Mb/s</translation>
    </message>
    <message id="startTrial">
        <source>Start %1-day free trial</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Empezar prueba gratis (%1&#160;d)</translation>
    </message>
    <message id="statusConnected">
        <source>Connected</source>
        <translation>Conectado</translation>
    </message>
    <message id="statusConnecting">
        <source>Connecting…</source>
        <translation>Conectando…</translation>
    </message>
    <message id="statusDisconnected">
        <source>Not connected</source>
        <translation>No conectado</translation>
    </message>
    <message id="statusDisconnecting">
        <source>Disconnecting…</source>
        <translation>Desconectando…</translation>
    </message>
    <message id="supportHint">
        <source>What happened, on which device, and what you already tried</source>
        <translation>Qué ha pasado, en qué dispositivo y qué has probado ya</translation>
    </message>
    <message id="supportSend">
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
    <message id="supportSentEmail">
        <source>Sent. We’ll answer by email to %1.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Enviado. Te responderemos por correo a %1.</translation>
    </message>
    <message id="supportSentTelegram">
        <source>Sent. We’ll answer in Telegram, in our bot.</source>
        <translation>Enviado. Te responderemos en Telegram, en nuestro bot.</translation>
    </message>
    <message id="supportText">
        <source>Something not working, or a question about your access? Write to us. We usually answer within a day.</source>
        <translation>¿Algo no funciona o tienes una pregunta sobre tu acceso? Escríbenos. Solemos responder en menos de un día.</translation>
    </message>
    <message id="supportTitle">
        <source>Support</source>
        <translation>Soporte</translation>
    </message>
    <message id="systemLanguage">
        <source>Device language</source>
        <translation>Idioma del dispositivo</translation>
    </message>
    <message id="tapToConnect">
        <source>Tap to connect</source>
        <translation>Toca para conectar</translation>
    </message>
    <message id="telegramExpired">
        <source>The sign-in expired or was cancelled. Try again.</source>
        <translation>El inicio de sesión ha caducado o se ha cancelado. Inténtalo de nuevo.</translation>
    </message>
    <message id="telegramUnavailable">
        <source>Signing in with Telegram isn’t available yet. Use your email.</source>
        <translation>Aún no se puede iniciar sesión con Telegram. Usa tu correo.</translation>
    </message>
    <message id="telegramWaitText">
        <source>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</source>
        <translation>En nuestro bot, toca «Iniciar» y luego «Sí, iniciar sesión». Después vuelve aquí.</translation>
    </message>
    <message id="telegramWaitTitle">
        <source>Confirm in Telegram</source>
        <translation>Confirma en Telegram</translation>
    </message>
    <message id="thisDevice">
        <source>This device</source>
        <translation>Este dispositivo</translation>
    </message>
    <message id="trayQuit">
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message id="trayShow">
        <source>Show window</source>
        <translation>Mostrar ventana</translation>
    </message>
    <message id="trial">
        <source>Free trial</source>
        <translation>Prueba gratis</translation>
    </message>
    <message id="trialText">
        <source>Choose the country you’re in. We’ll pick the best servers for it.</source>
        <translation>Elige el país en el que estás. Elegiremos los mejores servidores para él.</translation>
    </message>
    <message id="trialTitle">
        <source>Start your free trial</source>
        <translation>Empieza tu prueba gratis</translation>
    </message>
    <message id="trialUsed">
        <source>You have already used your free trial.</source>
        <translation>Ya has usado tu prueba gratis.</translation>
    </message>
    <message id="updateRequiredText">
        <source>This version no longer works. Download the new one and open the file to install it.</source>
        <translation>Esta versión ya no funciona. Descarga la nueva y abre el archivo para instalarla.</translation>
    </message>
    <message id="updateRequiredTitle">
        <source>Update the app</source>
        <translation>Actualiza la app</translation>
    </message>
    <message id="updateText">
        <source>Download it and open the file to install it. Your settings stay.</source>
        <translation>Descárgala y abre el archivo para instalarla. Tus ajustes se conservan.</translation>
    </message>
    <message id="updateTitle">
        <source>Version %1 is out</source>
        <extracomment>%1 = version (text)</extracomment>
        <translation>Ya está aquí la versión %1</translation>
    </message>
    <message id="uploadLabel">
        <source>Upload</source>
        <translation>Subida</translation>
    </message>
    <message id="useEmailInstead">
        <source>Use email instead</source>
        <translation>Usar el correo</translation>
    </message>
    <message id="vpnServiceText">
        <source>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</source>
        <translation>La app se conecta a través de su servicio VPN, que se configura durante la instalación. Vuelve a instalar la app y luego conéctate.</translation>
    </message>
    <message id="vpnServiceTitle">
        <source>The VPN service isn’t running</source>
        <translation>El servicio VPN no está en marcha</translation>
    </message>
    <message id="vpnUnavailable">
        <source>This build doesn’t include the VPN engine yet.</source>
        <translation>Esta versión aún no incluye el motor VPN.</translation>
    </message>
    <message id="whatSitesSee">
        <source>What sites see</source>
        <translation>Lo que ven los sitios</translation>
    </message>
    <message id="yourCountry">
        <source>Your country</source>
        <translation>Tu país</translation>
    </message>
</context>
</TS>
