/*
 * Builds the app's controllers in the order they depend on each other and joins them into one
 * object for the user interface. create() makes the parts and loads their stored state step by
 * step, then passes them to the constructor, which connects error texts and language changes. The
 * methods ending in Async wrap a task for QML through qmlOutcome, together with the function that
 * words its errors. That function picks the text by the API's error code, in the language in
 * effect.
 */
#include "services.h"

#include <QDesktopServices>

#include "l10n/app_languages.h"
#include "vpn/service_vpn_engine.h"

namespace kestrune {

// Holds the parts while create() waits between loads, so no half-built Services exists if one of
// them throws. Members are destroyed in reverse order, so the controllers go before the store, API
// client and engine they were given.
struct Services::Members {
  AppConfig config;
  std::unique_ptr<KeyValueStore> store;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<VpnEngine> engine;
  std::unique_ptr<GeoData> geoData;
  UrlOpener openUrl;
  std::function<QStringList()> deviceLanguages;
  std::unique_ptr<L10n> l10n;
  std::unique_ptr<LocaleController> locale;
  std::unique_ptr<AppearanceController> appearance;
  std::unique_ptr<OnboardingController> onboarding;
  std::unique_ptr<VpnController> vpn;
  std::unique_ptr<UpdateController> updates;
  std::unique_ptr<SessionController> session;
  Deferred<> startupCheck;
};

namespace {

// Fills only what the caller left empty, so single parts can be replaced. The defaults are
// functions: nothing is read or created until create() calls them.
void fillDefaults(ServiceParts& parts) {
  if (!parts.config) parts.config = AppConfig::fromEnvironment;
  if (!parts.store) parts.store = [] { return std::make_unique<SecureKeyValueStore>(); };
  if (!parts.describeDevice) parts.describeDevice = describeDevice;
  if (!parts.engine) parts.engine = [] { return ServiceVpnEngine::besideApp(); };
  if (!parts.geoData) {
    parts.geoData = [] { return std::make_unique<GeoData>(GeoData::defaultAssetsDirectory()); };
  }
  if (!parts.openUrl)
    parts.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  if (!parts.deviceLanguages) parts.deviceLanguages = deviceLanguages;
}

}  // namespace

// The start-up check reports nothing, whatever happens.
QCoro::Task<> Services::checkQuietly(UpdateController& updates, Deferred<> done) {
  try {
    co_await updates.check(true);
  } catch (const std::exception& e) {
    qWarning("update check: %s", e.what());
  }
  // Reached after a caught error as well, so that a failed check also counts as finished.
  done.resolve();
}

QCoro::Task<std::unique_ptr<Services>> Services::create(ServiceParts parts) {
  fillDefaults(parts);
  Members m;
  m.openUrl = parts.openUrl;
  m.deviceLanguages = parts.deviceLanguages;
  m.config = parts.config();
  m.store = parts.store();
  // Comes before the API client, which is built with the identity; the update controller needs its
  // abi and platform later.
  DeviceIdentity identity = co_await DeviceIdentity::load(*m.store, parts.describeDevice);
  m.api = std::make_unique<ApiClient>(m.config.apiBaseUris, identity, m.config.extraCaCertificates,
                                      parts.apiTimeout);
  m.locale = std::make_unique<LocaleController>(*m.store);
  co_await m.locale->load();
  m.l10n = std::make_unique<L10n>();
  // L10n starts in the device's language, so the stored choice is applied here, once the locale
  // controller has loaded it.
  m.l10n->setLocale(languageInEffect(m.locale->code(), m.deviceLanguages()));
  m.appearance = std::make_unique<AppearanceController>(*m.store);
  co_await m.appearance->load();
  m.onboarding = std::make_unique<OnboardingController>(*m.store);
  co_await m.onboarding->load();
  m.engine = parts.engine();
  m.geoData = parts.geoData();
  m.vpn = std::make_unique<VpnController>(*m.api, *m.engine, *m.store, *m.geoData);
  co_await m.vpn->load();
  m.updates = std::make_unique<UpdateController>(identity.abi, *m.api, identity.platform, *m.store);
  co_await m.updates->load();
  // Not awaited, so a slow answer does not hold up the start. The controller it refers to stays in
  // place when its unique_ptr is moved into Services.
  checkQuietly(*m.updates, m.startupCheck);
  m.session = std::make_unique<SessionController>(*m.api, *m.store);
  // Captures the controller's own address, which outlasts the move; `m` itself is gone when
  // create() ends.
  VpnController* vpn = m.vpn.get();
  m.session->onSignedOut = [vpn] { return vpn->forget(); };
  co_return std::unique_ptr<Services>(new Services(std::move(m)));
}

Services::Services(Members m)
    : config(std::move(m.config)),
      store_(std::move(m.store)),
      api_(std::move(m.api)),
      engine_(std::move(m.engine)),
      geoData_(std::move(m.geoData)),
      openUrl_(std::move(m.openUrl)),
      deviceLanguages_(std::move(m.deviceLanguages)),
      l10n_(std::move(m.l10n)),
      locale_(std::move(m.locale)),
      appearance_(std::move(m.appearance)),
      onboarding_(std::move(m.onboarding)),
      vpn_(std::move(m.vpn)),
      updates_(std::move(m.updates)),
      session_(std::move(m.session)),
      latency_(std::make_unique<LatencyController>()),
      startupCheck_(std::move(m.startupCheck)) {
  // Reads the texts through `this` at each call, so a message comes in the language in effect at
  // that moment.
  ErrorText errorText = [this](std::exception_ptr e) { return errorMessage(e); };
  session_->errorText = errorText;
  updates_->errorText = errorText;
  locale_->errorText = errorText;
  appearance_->errorText = errorText;
  onboarding_->errorText = errorText;
  // Texts and language are passed as functions because both can change after the flow is built.
  signIn_ = std::make_unique<SignInFlow>(
      *session_, [this]() -> const AppLocalizations& { return l10n_->texts(); }, errorText,
      [this] { return language(); }, openUrl_);
  followLanguage();
}

// A changed choice sets the language of L10n, and only if that gives another text set does
// languageChanged go out from here. Choosing the language already in effect therefore sends
// nothing.
void Services::followLanguage() {
  QObject::connect(locale_.get(), &LocaleController::changed, this, [this] {
    l10n_->setLocale(languageInEffect(locale_->code(), deviceLanguages_()));
  });
  QObject::connect(l10n_.get(), &L10n::languageChanged, this, &Services::languageChanged);
}

QString Services::errorMessage(std::exception_ptr error) const {
  return apiErrorMessage(l10n_->texts(), error);
}

// Rethrows the error to learn its type, so `error` must hold an exception. An unknown code, or an
// exception other than ApiException, gets the generic text.
QString apiErrorMessage(const AppLocalizations& texts, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    const QString& c = e.code;
    if (c == "NETWORK") return texts.errorNetwork();
    if (c == "INVALID_CODE") return texts.errorInvalidCode();
    if (c == "TOO_MANY_ATTEMPTS") return texts.errorTooManyAttempts();
    // Without a retryAfter the text names 60 seconds.
    if (c == "RATE_LIMITED")
      return texts.errorRateLimited(static_cast<int>(e.retryAfter.value_or(60)));
    if (c == "TRIAL_ALREADY_USED") return texts.trialUsed();
    if (c == "COUNTRY_NOT_AVAILABLE") return texts.countryUnavailable();
    if (c == "DEVICE_LIMIT_REACHED") return texts.deviceLimitTitle();
    if (c == "NO_ACCESS") return texts.accessEnded();
    if (c == "LOGIN_EXPIRED") return texts.telegramExpired();
    if (c == "TELEGRAM_UNAVAILABLE") return texts.telegramUnavailable();
    if (c == "ACCESS_CODE_INVALID") return texts.codeInvalid();
    if (c == "ACCESS_CODE_USED_UP") return texts.codeUsedUp();
    if (c == "ACCESS_CODE_ALREADY_USED") return texts.codeAlreadyUsed();
  } catch (...) {
  }
  return texts.errorGeneric();
}

Services::~Services() = default;

// The configured site is used only while the API client's active index is 0; otherwise the client
// itself resolves the site's root.
QUrl Services::siteUrl() const {
  if (api_->activeIndex() != 0) return api_->resolve("/");
  return config.siteUri;
}

// The leading slash replaces any path of the site's address: "en" gives "/en/account".
QUrl Services::accountPage(const QString& language) const {
  return siteUrl().resolved(QUrl("/" + language + "/account"));
}

// Takes the language by value, since the coroutine still needs it after waiting for the token. If
// no token can be had, the account page is given, so that failure does not reach the caller.
QCoro::Task<QUrl> Services::plansPage(QString language) {
  QString token;
  try {
    token = co_await api_->webLoginToken();
  } catch (...) {
    co_return accountPage(language);
  }
  QUrl url = siteUrl();
  url.setPath("/" + language + "/login/app");
  // Encoding keeps characters in the token from ending or altering the query: "a+b&c" becomes
  // "a%2Bb%26c". StrictMode takes the result as already encoded.
  url.setQuery("t=" + QString::fromLatin1(QUrl::toPercentEncoding(token)), QUrl::StrictMode);
  co_return url;
}

QCoro::Task<> Services::openPlans(QString language) {
  QUrl url = co_await plansPage(language);
  openUrl_(url);
}

QCoro::QmlTask Services::openPlansAsync(const QString& language) {
  return qmlOutcome(openPlans(language), session_->errorText);
}

bool Services::openUrl(const QUrl& url) const { return openUrl_(url); }

QCoro::Task<QVariantMap> Services::runCheck() {
  CheckFindings found = co_await runConnectionCheck(*this);
  // Kept for sendCheckReport. If the check throws, this is not reached and the earlier findings
  // stay.
  lastCheck_ = found;
  co_return found.toMap();
}

QCoro::Task<> Services::sendCheckReport() {
  // A check must have finished before a report is sent; apiErrorMessage words this exception with
  // the generic text.
  if (!lastCheck_) throw std::logic_error("check: no findings to report");
  co_await api_->sendReport(lastCheck_->report(api_->identity.platform));
}

QCoro::QmlTask Services::runCheckAsync() { return qmlOutcome(runCheck(), session_->errorText); }

QCoro::QmlTask Services::sendCheckReportAsync() {
  return qmlOutcome(sendCheckReport(), session_->errorText);
}

// Turns the result into a map, whose keys are the names QML reads the values by.
QCoro::QmlTask Services::referralAsync() {
  return qmlOutcome(api_->referral(), session_->errorText, [](const Referral& r) {
    return QVariant(QVariantMap{
        {"link", r.link}, {"invited", r.invited}, {"rewarded", r.rewarded}, {"days", r.days}});
  });
}

QCoro::QmlTask Services::writeToSupportAsync(const QString& text, const QString& language) {
  return qmlOutcome(api_->writeToSupport(text, language), session_->errorText);
}

}  // namespace kestrune
