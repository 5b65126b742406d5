#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace kestrune {

// The app's version, sent with every request and compared for update offers.
inline constexpr const char* kAppVersion = "0.1.2";

// Build settings: the account API's base addresses, the provider's site and the trace endpoint.
// For development and tests the environment may override them (KESTRUNE_API_BASE_URIS,
// KESTRUNE_SITE_URI, KESTRUNE_TRACE_URL) and add one trusted CA (KESTRUNE_CA_FILE); certificate
// verification always stays on.
struct AppConfig {
  QList<QUrl> apiBaseUris;
  QUrl siteUri;
  QUrl traceUrl;
  QList<QSslCertificate> extraCaCertificates;

  // Throws std::invalid_argument for a base address that does not parse.
  static AppConfig fromEnvironment();
  // Parses a comma-separated list: each item trimmed, empty items skipped.
  static QList<QUrl> parseUriList(const QString& text);
};

}  // namespace kestrune
