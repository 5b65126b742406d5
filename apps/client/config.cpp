/*
 * Builds the client's settings from environment variables, with compiled-in values for the
 * addresses that are not set. A malformed address or a CA file without a certificate throws, so
 * the caller never gets a half-filled AppConfig.
 */
#include "config.h"

#include <stdexcept>

namespace kestrune {
namespace {

QString setting(const char* env, const char* builtIn) {
  QString value = qEnvironmentVariable(env);
  // A variable set to an empty text counts as not set.
  return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

QUrl parseUri(const QString& text) {
  // Strict mode refuses malformed text that the default mode would try to repair.
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) {
    throw std::invalid_argument("config: bad address " + text.toStdString());
  }
  return url;
}

}  // namespace

// Text with nothing but commas and spaces gives an empty list, not an error.
QList<QUrl> AppConfig::parseUriList(const QString& text) {
  QList<QUrl> result;
  for (const QString& item : text.split(',')) {
    QString trimmed = item.trimmed();
    if (trimmed.isEmpty()) continue;
    result.append(parseUri(trimmed));
  }
  return result;
}

AppConfig AppConfig::fromEnvironment() {
  AppConfig config;
  config.apiBaseUris =
      parseUriList(setting("KESTRUNE_API_BASE_URIS", KESTRUNE_DEFAULT_API_BASE_URIS));
  config.siteUri = parseUri(setting("KESTRUNE_SITE_URI", KESTRUNE_DEFAULT_SITE_URI));
  config.traceUrl = parseUri(setting("KESTRUNE_TRACE_URL", KESTRUNE_DEFAULT_TRACE_URL));
  QString caFile = qEnvironmentVariable("KESTRUNE_CA_FILE");
  if (!caFile.isEmpty()) {
    config.extraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (config.extraCaCertificates.isEmpty()) {
      throw std::invalid_argument("config: no certificate in " + caFile.toStdString());
    }
  }
  return config;
}

}  // namespace kestrune
