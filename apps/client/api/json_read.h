#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace kestrune {

using Json = nlohmann::ordered_json;

// A value of the wrong kind, or a required value missing, in an API answer.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that does not have the required form (date-time, URI).
class JsonFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict readers over one JSON object. "require" fails on a missing key, null or another kind;
// "optional" reads missing and null as none and fails on another kind.
namespace json_read {

const Json& object(const Json& value, const char* what);
const Json* field(const Json& obj, const char* key);  // nullptr when missing or null

QString requireString(const Json& obj, const char* key);
std::optional<QString> optionalString(const Json& obj, const char* key);
bool requireBool(const Json& obj, const char* key);
bool optionalBool(const Json& obj, const char* key, bool fallback);
qint64 requireInt(const Json& obj, const char* key);
const Json& requireObject(const Json& obj, const char* key);
const Json& requireList(const Json& obj, const char* key);
QDateTime requireDateTime(const Json& obj, const char* key);
QHash<QString, QString> requireTextMap(const Json& obj, const char* key);

QString text(const Json& value, const char* what);  // a JSON string as text, else a type error

}  // namespace json_read
}  // namespace kestrune
