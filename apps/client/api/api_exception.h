#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "api/records.h"

namespace kestrune {

// A failed account API call: the API's error, an HTTP status without one, or "NETWORK".
class ApiException : public std::exception {
 public:
  ApiException(QString code, QString message, std::optional<int> statusCode = std::nullopt,
               std::optional<qint64> retryAfter = std::nullopt,
               std::optional<Devices> devices = std::nullopt);

  // Reads an error answer; a body that is not a well-formed error object gives "HTTP_<status>".
  static ApiException fromResponse(int status, const QString& bodyText);

  QString code;
  QString message;
  std::optional<int> statusCode;
  std::optional<qint64> retryAfter;
  std::optional<Devices> devices;

  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

}  // namespace kestrune
