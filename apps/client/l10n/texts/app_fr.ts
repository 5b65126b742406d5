<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name></name>
    <message id="accessEnded">
        <source>Your access has ended</source>
        <translation>Votre accès a pris fin</translation>
    </message>
    <message id="accessEndedText">
        <source>Choose a plan on our website to continue.</source>
        <translation>Choisissez une offre sur notre site pour continuer.</translation>
    </message>
    <message id="account">
        <source>My account</source>
        <translation>Mon compte</translation>
    </message>
    <message id="activeUntil">
        <source>Until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Jusqu’au %1</translation>
    </message>
    <message id="addFavourite">
        <source>Add to favourites</source>
        <translation>Ajouter aux favoris</translation>
    </message>
    <message id="adsBlocked">
        <source>Ads blocked</source>
        <translation>Publicités bloquées</translation>
    </message>
    <message id="adviceAllBlocked">
        <source>Our servers can't be reached from your network right now. Try another network (Wi-Fi or mobile data), and send us the report: it helps us fix this.</source>
        <translation>Nos serveurs sont injoignables depuis votre réseau pour le moment. Essayez un autre réseau (Wi-Fi ou données mobiles) et envoyez-nous le rapport&#160;: il nous aide à corriger le problème.</translation>
    </message>
    <message id="adviceAllOk">
        <source>Our servers can be reached from your network. If it still doesn't work, send us the report and we'll look into it.</source>
        <translation>Nos serveurs sont joignables depuis votre réseau. Si cela ne fonctionne toujours pas, envoyez-nous le rapport et nous regarderons.</translation>
    </message>
    <message id="adviceNoService">
        <source>We can't reach our service. Check your internet connection. If other sites open, send the report later from another network.</source>
        <translation>Impossible de joindre notre service. Vérifiez votre connexion Internet. Si d’autres sites s’ouvrent, envoyez le rapport plus tard depuis un autre réseau.</translation>
    </message>
    <message id="adviceSomeBlocked">
        <source>Some servers are blocked on your network. Connecting tries the ones that work, or you can choose a location that works.</source>
        <translation>Certains serveurs sont bloqués sur votre réseau. La connexion essaie ceux qui fonctionnent, mais vous pouvez aussi choisir un emplacement qui fonctionne.</translation>
    </message>
    <message id="allLocations">
        <source>All locations</source>
        <translation>Tous les emplacements</translation>
    </message>
    <message id="appearance">
        <source>Appearance</source>
        <translation>Apparence</translation>
    </message>
    <message id="appearanceDark">
        <source>Dark</source>
        <translation>Sombre</translation>
    </message>
    <message id="appearanceLight">
        <source>Light</source>
        <translation>Clair</translation>
    </message>
    <message id="appearanceSystem">
        <source>System</source>
        <translation>Système</translation>
    </message>
    <message id="appTagline">
        <source>Internet without borders</source>
        <translation>Internet sans frontières</translation>
    </message>
    <message id="autoConnect">
        <source>Connect when the app opens</source>
        <translation>Se connecter à l’ouverture de l’app</translation>
    </message>
    <message id="automatic">
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message id="automaticHint">
        <source>The best server for your country</source>
        <translation>Le meilleur serveur pour votre pays</translation>
    </message>
    <message id="blockAds">
        <source>Block ads and trackers</source>
        <translation>Bloquer publicités et traqueurs</translation>
    </message>
    <message id="blockAdsHint">
        <source>In apps and on sites, while connected. If something doesn’t load, turn it off.</source>
        <translation>Dans les apps et sur les sites, tant que vous êtes connecté. Si quelque chose ne se charge pas, désactivez l’option.</translation>
    </message>
    <message id="cancel">
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message id="changeEmail">
        <source>Use another email</source>
        <translation>Utiliser un autre e-mail</translation>
    </message>
    <message id="checkAccess">
        <source>Your access</source>
        <translation>Votre accès</translation>
    </message>
    <message id="checkAccessEnded">
        <source>Ended</source>
        <translation>Terminé</translation>
    </message>
    <message id="checkAccessOk">
        <source>Active until %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Actif jusqu’au %1</translation>
    </message>
    <message id="checkAgain">
        <source>Check again</source>
        <translation>Vérifier à nouveau</translation>
    </message>
    <message id="checkButton">
        <source>Check</source>
        <translation>Vérifier</translation>
    </message>
    <message id="checkDisconnectFirst">
        <source>Disconnect first, so the check uses your own network.</source>
        <translation>Déconnectez-vous d’abord, pour que la vérification passe par votre propre réseau.</translation>
    </message>
    <message id="checkRunning">
        <source>Checking…</source>
        <translation>Vérification…</translation>
    </message>
    <message id="checkServers">
        <source>Servers</source>
        <translation>Serveurs</translation>
    </message>
    <message id="checkService">
        <source>Our service</source>
        <translation>Notre service</translation>
    </message>
    <message id="checkServiceFailed">
        <source>Can't be reached from your network</source>
        <translation>Injoignable depuis votre réseau</translation>
    </message>
    <message id="checkServiceMirror">
        <source>Answers through a backup address</source>
        <translation>Répond via une adresse de secours</translation>
    </message>
    <message id="checkServiceOk">
        <source>Answers</source>
        <translation>Répond</translation>
    </message>
    <message id="checkTitle">
        <source>Connection check</source>
        <translation>Test de connexion</translation>
    </message>
    <message id="chooseLocation">
        <source>Choose a location</source>
        <translation>Choisissez un emplacement</translation>
    </message>
    <message id="choosePlan">
        <source>Choose a plan</source>
        <translation>Choisir une offre</translation>
    </message>
    <message id="codeAdded">
        <source>Days added: %1. Active until %2.</source>
        <extracomment>%1 = days (integer), %2 = date (text)</extracomment>
        <translation>Jours ajoutés&#160;: %1. Actif jusqu’au %2.</translation>
    </message>
    <message id="codeAlreadyUsed">
        <source>You have used this code already.</source>
        <translation>Vous avez déjà utilisé ce code.</translation>
    </message>
    <message id="codeApply">
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message id="codeInvalid">
        <source>There is no such code, or its time is over.</source>
        <translation>Ce code n’existe pas ou a expiré.</translation>
    </message>
    <message id="codeLabel">
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message id="codeSent">
        <source>We sent a code to %1. It works for 10 minutes.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Nous avons envoyé un code à %1. Il est valable 10&#160;minutes.</translation>
    </message>
    <message id="codeTitle">
        <source>Check your email</source>
        <translation>Consultez vos e-mails</translation>
    </message>
    <message id="codeUsedUp">
        <source>This code has been used as many times as it allows.</source>
        <translation>Ce code a déjà été utilisé autant de fois que possible.</translation>
    </message>
    <message id="comingSoon">
        <source>Coming soon</source>
        <translation>Bientôt disponible</translation>
    </message>
    <message id="connect">
        <source>Connect</source>
        <translation>Connecter</translation>
    </message>
    <message id="connectFailed">
        <source>Couldn’t connect. Try again or choose another location.</source>
        <translation>Connexion impossible. Réessayez ou choisissez un autre emplacement.</translation>
    </message>
    <message id="connectionTitle">
        <source>Connection</source>
        <translation>Connexion</translation>
    </message>
    <message id="contactSupport">
        <source>Contact support</source>
        <translation>Contacter l’assistance</translation>
    </message>
    <message id="continueWithTelegram">
        <source>Continue with Telegram</source>
        <translation>Continuer avec Telegram</translation>
    </message>
    <message id="copyInviteLink">
        <source>Copy link</source>
        <translation>Copier le lien</translation>
    </message>
    <message id="countryUnavailable">
        <source>This country isn’t available yet.</source>
        <translation>Ce pays n’est pas encore disponible.</translation>
    </message>
    <message id="dataUsed">
        <source>Used this time: %1</source>
        <extracomment>%1 = amount (text)</extracomment>
        <translation>Pendant cette connexion&#160;: %1</translation>
    </message>
    <message id="daysLeft">
        <source>Days left: %1</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Jours restants&#160;: %1</translation>
    </message>
    <message id="deleteAccount">
        <source>Delete account</source>
        <translation>Supprimer le compte</translation>
    </message>
    <message id="deviceLimitText">
        <source>Your access works on %1 devices. Remove one to connect this one.</source>
        <extracomment>%1 = limit (integer)</extracomment>
        <translation>Limite d’appareils de votre accès&#160;: %1. Retirez-en un pour connecter celui-ci.</translation>
    </message>
    <message id="deviceLimitTitle">
        <source>All your devices are in use</source>
        <translation>Limite d’appareils atteinte</translation>
    </message>
    <message id="devicesTitle">
        <source>Devices</source>
        <translation>Appareils</translation>
    </message>
    <message id="devicesUsed">
        <source>In use: %1 of %2</source>
        <extracomment>%1 = used (integer), %2 = limit (integer)</extracomment>
        <translation>Utilisés&#160;: %1 sur %2</translation>
    </message>
    <message id="disconnect">
        <source>Disconnect</source>
        <translation>Déconnecter</translation>
    </message>
    <message id="download">
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message id="downloadLabel">
        <source>Download</source>
        <translation>Réception</translation>
    </message>
    <message id="emailInvalid">
        <source>Enter a valid email.</source>
        <translation>Saisissez une adresse e-mail valide.</translation>
    </message>
    <message id="emailLabel">
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message id="encrypted">
        <source>Traffic is encrypted</source>
        <translation>Trafic chiffré</translation>
    </message>
    <message id="endedOn">
        <source>Ended on %1</source>
        <extracomment>%1 = date (text)</extracomment>
        <translation>Terminé le %1</translation>
    </message>
    <message id="errorGeneric">
        <source>Something went wrong. Please try again.</source>
        <translation>Une erreur s’est produite. Veuillez réessayer.</translation>
    </message>
    <message id="errorInvalidCode">
        <source>The code is wrong or has expired.</source>
        <translation>Le code est erroné ou a expiré.</translation>
    </message>
    <message id="errorNetwork">
        <source>Can’t reach our server. Check your internet and try again.</source>
        <translation>Impossible de joindre notre serveur. Vérifiez votre connexion Internet et réessayez.</translation>
    </message>
    <message id="errorRateLimited">
        <source>Wait %1 seconds before asking for a new code.</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Patientez %1&#160;s avant de demander un nouveau code.</translation>
    </message>
    <message id="errorTooManyAttempts">
        <source>Too many tries. Ask for a new code.</source>
        <translation>Trop de tentatives. Demandez un nouveau code.</translation>
    </message>
    <message id="favourites">
        <source>Favourites</source>
        <translation>Favoris</translation>
    </message>
    <message id="haveCode">
        <source>Have a promo or gift code?</source>
        <translation>Vous avez un code promo ou cadeau&#8239;?</translation>
    </message>
    <message id="helpTitle">
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message id="introNext">
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message id="introSkip">
        <source>Skip</source>
        <translation>Passer</translation>
    </message>
    <message id="introStart">
        <source>Get started</source>
        <translation>C’est parti</translation>
    </message>
    <message id="introText1">
        <source>One tap and you’re connected. Everything you send is encrypted.</source>
        <translation>Un appui, et vous êtes connecté. Tout ce que vous envoyez est chiffré.</translation>
    </message>
    <message id="introText2">
        <source>Banks and local services go direct, the rest through the VPN. Nothing breaks while you’re connected.</source>
        <translation>Les banques et les services locaux passent en direct, le reste par le VPN. Rien ne casse pendant que vous êtes connecté.</translation>
    </message>
    <message id="introText3">
        <source>A free trial in a minute: no card, no password. Pick a plan only if you like it.</source>
        <translation>Un essai gratuit en une minute&#160;: sans carte ni mot de passe. Choisissez une offre seulement si elle vous plaît.</translation>
    </message>
    <message id="introTitle2">
        <source>Local sites stay local</source>
        <translation>Les sites locaux restent locaux</translation>
    </message>
    <message id="introTitle3">
        <source>Try it free</source>
        <translation>Essayez gratuitement</translation>
    </message>
    <message id="inviteLinkCopied">
        <source>Link copied</source>
        <translation>Lien copié</translation>
    </message>
    <message id="inviteStats">
        <source>Friends who came: %1. Paid: %2.</source>
        <extracomment>%1 = invited (integer), %2 = paid (integer)</extracomment>
        <translation>Amis inscrits&#160;: %1. Ont payé&#160;: %2.</translation>
    </message>
    <message id="inviteText">
        <source>Share your link. When a friend pays for the first time, you both get %1 days.</source>
        <extracomment>%1 = days (integer)</extracomment>
        <translation>Partagez votre lien. Quand un ami paie pour la première fois, vous recevez chacun des jours offerts&#160;: %1.</translation>
    </message>
    <message id="inviteTitle">
        <source>Invite friends</source>
        <translation>Inviter des amis</translation>
    </message>
    <message id="ipHidden">
        <source>Your own address is hidden</source>
        <translation>Votre véritable adresse est masquée</translation>
    </message>
    <message id="ipUnknown">
        <source>Couldn’t check. Tap to try again.</source>
        <translation>Vérification impossible. Appuyez pour réessayer.</translation>
    </message>
    <message id="ipVisible">
        <source>This is your own address</source>
        <translation>Voici votre véritable adresse</translation>
    </message>
    <message id="language">
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message id="latencyMs">
        <source>%1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>%1&#160;ms</translation>
    </message>
    <message id="later">
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message id="noCodeEntered">
        <source>No code was entered.</source>
        <translation>Aucun code n’a été saisi.</translation>
    </message>
    <message id="noResults">
        <source>Nothing found</source>
        <translation>Aucun résultat</translation>
    </message>
    <message id="noServers">
        <source>No servers are available right now. Try again later.</source>
        <translation>Aucun serveur n’est disponible pour le moment. Réessayez plus tard.</translation>
    </message>
    <message id="notSignedIn">
        <source>Not signed in. Sign in with: %1</source>
        <extracomment>%1 = command (text)</extracomment>
        <translation>Vous n’êtes pas connecté. Connectez-vous avec&#160;: %1</translation>
    </message>
    <message id="notWorking">
        <source>Not working?</source>
        <translation>Ça ne marche pas&#8239;?</translation>
    </message>
    <message id="openTelegramAgain">
        <source>Open Telegram again</source>
        <translation>Rouvrir Telegram</translation>
    </message>
    <message id="orSeparator">
        <source>or</source>
        <translation>ou</translation>
    </message>
    <message id="plan">
        <source>Plan</source>
        <translation>Offre</translation>
    </message>
    <message id="recentLocations">
        <source>Recent</source>
        <translation>Récents</translation>
    </message>
    <message id="remove">
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message id="removeDeviceText">
        <source>It's signed out and can't connect any more, even if it was lost or stolen. Your other devices get new keys: they reconnect when you open the app on them.</source>
        <translation>Il sera déconnecté et ne pourra plus se connecter, même s’il a été perdu ou volé. Vos autres appareils recevront de nouvelles clés&#160;: ils se reconnecteront quand vous y ouvrirez l’app.</translation>
    </message>
    <message id="removeDeviceTitle">
        <source>Remove this device?</source>
        <translation>Retirer cet appareil&#8239;?</translation>
    </message>
    <message id="removeFavourite">
        <source>Remove from favourites</source>
        <translation>Retirer des favoris</translation>
    </message>
    <message id="reportPrivacy">
        <source>It has only what the check found, your country and the app version. Not who you are.</source>
        <translation>Il ne contient que les résultats du test, votre pays et la version de l’app. Rien sur votre identité.</translation>
    </message>
    <message id="reportSent">
        <source>Thank you, the report is sent.</source>
        <translation>Merci, le rapport a bien été envoyé.</translation>
    </message>
    <message id="resendCode">
        <source>Send a new code</source>
        <translation>Envoyer un nouveau code</translation>
    </message>
    <message id="resendIn">
        <source>New code in %1 s</source>
        <extracomment>%1 = seconds (integer)</extracomment>
        <translation>Nouveau code dans %1&#160;s</translation>
    </message>
    <message id="retry">
        <source>Try again</source>
        <translation>Réessayer</translation>
    </message>
    <message id="search">
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message id="sendCode">
        <source>Send code</source>
        <translation>Envoyer le code</translation>
    </message>
    <message id="sendReport">
        <source>Send the report</source>
        <translation>Envoyer le rapport</translation>
    </message>
    <message id="serverOk">
        <source>Reachable · %1 ms</source>
        <extracomment>%1 = ms (integer)</extracomment>
        <translation>Joignable · %1&#160;ms</translation>
    </message>
    <message id="serverTimeout">
        <source>No answer</source>
        <translation>Pas de réponse</translation>
    </message>
    <message id="serverTlsFailed">
        <source>Blocked by your network</source>
        <translation>Bloqué par votre réseau</translation>
    </message>
    <message id="serverUnreachable">
        <source>Blocked or down</source>
        <translation>Bloqué ou hors service</translation>
    </message>
    <message id="settingsTitle">
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message id="signedInAs">
        <source>Signed in as %1</source>
        <extracomment>%1 = account (text)</extracomment>
        <translation>Connecté en tant que %1</translation>
    </message>
    <message id="signedInWithTelegram">
        <source>Signed in with Telegram</source>
        <translation>Connecté avec Telegram</translation>
    </message>
    <message id="signIn">
        <source>Sign in</source>
        <translation>Se connecter</translation>
    </message>
    <message id="signInSubtitle">
        <source>We’ll email you a 6-digit code. No password needed.</source>
        <translation>Nous vous enverrons par e-mail un code à 6&#160;chiffres. Aucun mot de passe requis.</translation>
    </message>
    <message id="signInTitle">
        <source>Sign in</source>
        <translation>Connexion au compte</translation>
    </message>
    <message id="signOut">
        <source>Sign out</source>
        <translation>Se déconnecter</translation>
    </message>
    <message id="sizeGB">
        <source>%1 GB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Go</translation>
    </message>
    <message id="sizeKB">
        <source>%1 KB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Ko</translation>
    </message>
    <message id="sizeMB">
        <source>%1 MB</source>
        <extracomment>%1 = value (text)</extracomment>
        <translation>%1&#160;Mo</translation>
    </message>
    <message id="smartRouting">
        <source>Local sites go direct</source>
        <translation>Sites locaux en direct</translation>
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
        <translation>Démarrer l’essai gratuit (%1&#160;j)</translation>
    </message>
    <message id="statusConnected">
        <source>Connected</source>
        <translation>Connecté</translation>
    </message>
    <message id="statusConnecting">
        <source>Connecting…</source>
        <translation>Connexion…</translation>
    </message>
    <message id="statusDisconnected">
        <source>Not connected</source>
        <translation>Non connecté</translation>
    </message>
    <message id="statusDisconnecting">
        <source>Disconnecting…</source>
        <translation>Déconnexion…</translation>
    </message>
    <message id="supportHint">
        <source>What happened, on which device, and what you already tried</source>
        <translation>Ce qui s’est passé, sur quel appareil et ce que vous avez déjà essayé</translation>
    </message>
    <message id="supportSend">
        <source>Send</source>
        <translation>Envoyer</translation>
    </message>
    <message id="supportSentEmail">
        <source>Sent. We’ll answer by email to %1.</source>
        <extracomment>%1 = email (text)</extracomment>
        <translation>Envoyé. Nous vous répondrons par e-mail à %1.</translation>
    </message>
    <message id="supportSentTelegram">
        <source>Sent. We’ll answer in Telegram, in our bot.</source>
        <translation>Envoyé. Nous vous répondrons sur Telegram, dans notre bot.</translation>
    </message>
    <message id="supportText">
        <source>Something not working, or a question about your access? Write to us. We usually answer within a day.</source>
        <translation>Quelque chose ne fonctionne pas, ou une question sur votre accès&#8239;? Écrivez-nous. Nous répondons généralement sous 24&#160;heures.</translation>
    </message>
    <message id="supportTitle">
        <source>Support</source>
        <translation>Assistance</translation>
    </message>
    <message id="systemLanguage">
        <source>Device language</source>
        <translation>Langue de l’appareil</translation>
    </message>
    <message id="tapToConnect">
        <source>Tap to connect</source>
        <translation>Appuyez pour vous connecter</translation>
    </message>
    <message id="telegramExpired">
        <source>The sign-in expired or was cancelled. Try again.</source>
        <translation>La connexion a expiré ou a été annulée. Réessayez.</translation>
    </message>
    <message id="telegramUnavailable">
        <source>Signing in with Telegram isn’t available yet. Use your email.</source>
        <translation>La connexion avec Telegram n’est pas encore disponible. Utilisez votre adresse e-mail.</translation>
    </message>
    <message id="telegramWaitText">
        <source>In our bot, tap Start, then “Yes, sign me in”. Then come back here.</source>
        <translation>Dans notre bot, appuyez sur «&#160;Démarrer&#160;», puis sur «&#160;Oui, me connecter&#160;». Revenez ensuite ici.</translation>
    </message>
    <message id="telegramWaitTitle">
        <source>Confirm in Telegram</source>
        <translation>Confirmez dans Telegram</translation>
    </message>
    <message id="thisDevice">
        <source>This device</source>
        <translation>Cet appareil</translation>
    </message>
    <message id="trayQuit">
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message id="trayShow">
        <source>Show window</source>
        <translation>Afficher la fenêtre</translation>
    </message>
    <message id="trial">
        <source>Free trial</source>
        <translation>Essai gratuit</translation>
    </message>
    <message id="trialText">
        <source>Choose the country you’re in. We’ll pick the best servers for it.</source>
        <translation>Choisissez le pays où vous vous trouvez. Nous choisirons les meilleurs serveurs pour ce pays.</translation>
    </message>
    <message id="trialTitle">
        <source>Start your free trial</source>
        <translation>Commencez votre essai gratuit</translation>
    </message>
    <message id="trialUsed">
        <source>You have already used your free trial.</source>
        <translation>Vous avez déjà utilisé votre essai gratuit.</translation>
    </message>
    <message id="updateRequiredText">
        <source>This version no longer works. Download the new one and open the file to install it.</source>
        <translation>Cette version ne fonctionne plus. Téléchargez la nouvelle et ouvrez le fichier pour l’installer.</translation>
    </message>
    <message id="updateRequiredTitle">
        <source>Update the app</source>
        <translation>Mettez l’app à jour</translation>
    </message>
    <message id="updateText">
        <source>Download it and open the file to install it. Your settings stay.</source>
        <translation>Téléchargez-la et ouvrez le fichier pour l’installer. Vos réglages sont conservés.</translation>
    </message>
    <message id="updateTitle">
        <source>Version %1 is out</source>
        <extracomment>%1 = version (text)</extracomment>
        <translation>La version %1 est disponible</translation>
    </message>
    <message id="uploadLabel">
        <source>Upload</source>
        <translation>Envoi</translation>
    </message>
    <message id="useEmailInstead">
        <source>Use email instead</source>
        <translation>Utiliser plutôt l’e-mail</translation>
    </message>
    <message id="vpnServiceText">
        <source>The app connects through its VPN service, which the installer sets up. Install the app again, then connect.</source>
        <translation>L’app se connecte via son service VPN, mis en place par le programme d’installation. Réinstallez l’app, puis connectez-vous.</translation>
    </message>
    <message id="vpnServiceTitle">
        <source>The VPN service isn’t running</source>
        <translation>Le service VPN n’est pas lancé</translation>
    </message>
    <message id="vpnUnavailable">
        <source>This build doesn’t include the VPN engine yet.</source>
        <translation>Cette version n’inclut pas encore le moteur VPN.</translation>
    </message>
    <message id="whatSitesSee">
        <source>What sites see</source>
        <translation>Ce que voient les sites</translation>
    </message>
    <message id="yourCountry">
        <source>Your country</source>
        <translation>Votre pays</translation>
    </message>
</context>
</TS>
