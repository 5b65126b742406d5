/*
 * Builds the error that a failed account API call ends with. fromResponse() reads code, message,
 * waiting time and devices from a JSON body and fills gaps with values made from the status. The
 * constructor also fixes the text for what().
 */
#include "api/api_exception.h"

namespace kestrune {

ApiException::ApiException(QString code, QString message, std::optional<int> statusCode,
                           std::optional<qint64> retryAfter, std::optional<Devices> devices)
    : code(std::move(code)),
      message(std::move(message)),
      statusCode(statusCode),
      retryAfter(retryAfter),
      devices(std::move(devices)) {
  // Stored because what() returns a pointer into it; later changes to code or message do not show
  // there.
  what_ = toString().toStdString();
}

QString ApiException::toString() const { return "ApiException(" + code + ", " + message + ")"; }

ApiException ApiException::fromResponse(int status, const QString& bodyText) {
  QString fallbackCode = "HTTP_" + QString::number(status);
  try {
    Json body = Json::parse(bodyText.toStdString());
    if (!body.is_object()) throw JsonTypeError("error body: expected an object");
    std::optional<QString> code = json_read::optionalString(body, "code");
    std::optional<QString> message = json_read::optionalString(body, "message");
    std::optional<qint64> retryAfter;
    if (json_read::field(body, "retryAfter"))
      retryAfter = json_read::requireInt(body, "retryAfter");
    std::optional<Devices> devices;
    if (const Json* d = json_read::field(body, "devices")) devices = Devices::fromJson(*d);
    return ApiException(code.value_or(fallbackCode), message.value_or("Request failed"), status,
                        retryAfter, devices);
  } catch (const std::exception&) {
    // One field of the wrong type drops the others too: status 429 with a text retryAfter gives
    // just HTTP_429.
    return ApiException(fallbackCode, "Request failed", status);
  }
}

}  // namespace kestrune
