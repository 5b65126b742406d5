#pragma once

#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

#include "api/api_client.h"
#include "app_scope_task.h"
#include "config.h"
#include "deferred.h"
#include "diagnostics/latency_controller.h"
#include "l10n/l10n.h"
#include "services_check.h"
#include "state/appearance_controller.h"
#include "state/locale_controller.h"
#include "state/onboarding_controller.h"
#include "state/session_controller.h"
#include "state/sign_in_flow.h"
#include "state/update_controller.h"
#include "state/vpn_controller.h"
#include "storage.h"
#include "vpn/geo_data.h"
#include "vpn/vpn_engine.h"

namespace kestrune {

// Opens an address in the user's default browser (or the application the system picks).
using UrlOpener = std::function<bool(const QUrl&)>;

// What the container is built from. The defaults are the real parts; tests replace the ones
// that reach the system.
struct ServiceParts {
  std::function<AppConfig()> config;                      // AppConfig::fromEnvironment
  std::function<std::unique_ptr<KeyValueStore>()> store;  // the secure store
  std::function<DeviceInfo()> describeDevice;             // the platform's description
  std::function<std::unique_ptr<VpnEngine>()> engine;     // the bridge beside the executable
  std::function<std::unique_ptr<GeoData>()> geoData;      // the shipped lists
  UrlOpener openUrl;                                      // QDesktopServices
  std::function<QStringList()> deviceLanguages;           // the system's preferred languages
  std::chrono::milliseconds apiTimeout = std::chrono::seconds(15);
};

// The app's long-lived state, built once at start-up in a fixed order and never replaced.
// Screens reach it through AppScope.
class Services : public QObject {
  Q_OBJECT
  Q_PROPERTY(kestrune::SessionController* session READ sessionObject CONSTANT)
  Q_PROPERTY(kestrune::VpnController* vpn READ vpnObject CONSTANT)
  Q_PROPERTY(kestrune::LocaleController* locale READ localeObject CONSTANT)
  Q_PROPERTY(kestrune::AppearanceController* appearance READ appearanceObject CONSTANT)
  Q_PROPERTY(kestrune::OnboardingController* onboarding READ onboardingObject CONSTANT)
  Q_PROPERTY(kestrune::UpdateController* updates READ updatesObject CONSTANT)
  Q_PROPERTY(kestrune::LatencyController* latency READ latencyObject CONSTANT)
  Q_PROPERTY(kestrune::SignInFlow* signIn READ signInObject CONSTANT)
  // The language code of the texts in effect ("en"), sent to the API as "language".
  Q_PROPERTY(QString language READ language NOTIFY languageChanged)
 public:
  ~Services() override;

  // Builds and loads everything; any failure ends start-up with that error.
  static QCoro::Task<std::unique_ptr<Services>> create(ServiceParts parts = {});

  const AppConfig config;
  SessionController& session() const { return *session_; }
  VpnController& vpn() const { return *vpn_; }
  LocaleController& locale() const { return *locale_; }
  AppearanceController& appearance() const { return *appearance_; }
  OnboardingController& onboarding() const { return *onboarding_; }
  UpdateController& updates() const { return *updates_; }
  LatencyController& latency() const { return *latency_; }
  ApiClient& api() const { return session_->api(); }
  VpnEngine& engine() const { return *engine_; }
  SignInFlow& signIn() const { return *signIn_; }
  // The texts of the language in effect, for C++ and (as the singleton L10n) for QML.
  L10n& l10n() const { return *l10n_; }
  QString language() const { return l10n_->localeName(); }
  // The user's text for a failure caught around an API call, in the language in effect.
  QString errorMessage(std::exception_ptr error) const;
  // Done when the forced update check begun by create() has ended, however it ended.
  const Deferred<>& startupCheck() const { return startupCheck_; }

  // The provider's site: the root of the API address in use when that is a fallback one.
  Q_INVOKABLE QUrl siteUrl() const;
  Q_INVOKABLE QUrl accountPage(const QString& language) const;
  // The one-time-login plans page; the account page when no login token can be had.
  QCoro::Task<QUrl> plansPage(QString language);
  QCoro::Task<> openPlans(QString language);
  Q_INVOKABLE QCoro::QmlTask openPlansAsync(const QString& language);
  // The invitation: {"link", "invited", "rewarded", "days"}.
  Q_INVOKABLE QCoro::QmlTask referralAsync();
  // A message to support; the value is true when the answer comes by e-mail.
  Q_INVOKABLE QCoro::QmlTask writeToSupportAsync(const QString& text, const QString& language);
  // The connection check of the check screen: resolves to CheckFindings::toMap(), which is
  // kept for sendCheckReportAsync.
  Q_INVOKABLE QCoro::QmlTask runCheckAsync();
  // Sends the report of the last check to the provider.
  Q_INVOKABLE QCoro::QmlTask sendCheckReportAsync();
  // Opens an address through the same launcher (a Telegram bot link, the installer).
  Q_INVOKABLE bool openUrl(const QUrl& url) const;

 signals:
  void languageChanged();

 private:
  struct Members;
  explicit Services(Members members);
  static QCoro::Task<> checkQuietly(UpdateController& updates, Deferred<> done);

  SessionController* sessionObject() const { return session_.get(); }
  VpnController* vpnObject() const { return vpn_.get(); }
  LocaleController* localeObject() const { return locale_.get(); }
  AppearanceController* appearanceObject() const { return appearance_.get(); }
  OnboardingController* onboardingObject() const { return onboarding_.get(); }
  UpdateController* updatesObject() const { return updates_.get(); }
  LatencyController* latencyObject() const { return latency_.get(); }
  SignInFlow* signInObject() const { return signIn_.get(); }
  void followLanguage();
  QCoro::Task<QVariantMap> runCheck();
  QCoro::Task<> sendCheckReport();

  // Owned parts, destroyed after the controllers that use them.
  std::unique_ptr<KeyValueStore> store_;
  std::unique_ptr<ApiClient> api_;
  std::unique_ptr<VpnEngine> engine_;
  std::unique_ptr<GeoData> geoData_;
  UrlOpener openUrl_;
  std::function<QStringList()> deviceLanguages_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<LocaleController> locale_;
  std::unique_ptr<AppearanceController> appearance_;
  std::unique_ptr<OnboardingController> onboarding_;
  std::unique_ptr<VpnController> vpn_;
  std::unique_ptr<UpdateController> updates_;
  std::unique_ptr<SessionController> session_;
  std::unique_ptr<LatencyController> latency_;
  std::unique_ptr<SignInFlow> signIn_;
  Deferred<> startupCheck_;
  std::optional<CheckFindings> lastCheck_;
};

// The text for any error caught around an API call: by the API's code, never its message.
QString apiErrorMessage(const AppLocalizations& texts, std::exception_ptr error);

}  // namespace kestrune
