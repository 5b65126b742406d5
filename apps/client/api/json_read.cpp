/*
 * Reads typed values out of a JSON object and throws when a value has the wrong kind. The readers
 * look a key up through field, which folds a missing key and null into one nullptr; each reader
 * then decides whether that is an error or a default. Errors carry the key, so a failed read can
 * be traced to its place in the answer.
 */
#include "json_read.h"

#include "date_time.h"

namespace kestrune::json_read {
namespace {

// Being noreturn, it lets callers dereference the pointer right after the check without an else
// branch.
[[noreturn]] void typeError(const char* key, const char* expected) {
  throw JsonTypeError(std::string("\"") + key + "\": expected " + expected);
}

}  // namespace

const Json& object(const Json& value, const char* what) {
  if (!value.is_object()) throw JsonTypeError(std::string(what) + ": expected an object");
  return value;
}

const Json* field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Points into obj, so the result is valid only while obj lives and is not changed.
  return &*it;
}

QString text(const Json& value, const char* what) {
  if (!value.is_string()) typeError(what, "a text");
  return QString::fromStdString(value.get_ref<const std::string&>());
}

QString requireString(const Json& obj, const char* key) {
  const Json* v = field(obj, key);
  if (!v) typeError(key, "a text");
  return text(*v, key);
}

std::optional<QString> optionalString(const Json& obj, const char* key) {
  const Json* v = field(obj, key);
  if (!v) return std::nullopt;
  return text(*v, key);
}

bool requireBool(const Json& obj, const char* key) {
  const Json* v = field(obj, key);
  if (!v || !v->is_boolean()) typeError(key, "a truth value");
  return v->get<bool>();
}

bool optionalBool(const Json& obj, const char* key, bool fallback) {
  const Json* v = field(obj, key);
  if (!v) return fallback;
  if (!v->is_boolean()) typeError(key, "a truth value");
  return v->get<bool>();
}

qint64 requireInt(const Json& obj, const char* key) {
  const Json* v = field(obj, key);
  if (!v || !v->is_number_integer()) typeError(key, "an integer");
  // The library stores large positive numbers as unsigned; above INT64_MAX the signed read below
  // would wrap to a negative value.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) typeError(key, "an integer");
  return v->get<std::int64_t>();
}

const Json& requireObject(const Json& obj, const char* key) {
  const Json* v = field(obj, key);
  if (!v || !v->is_object()) typeError(key, "an object");
  return *v;
}

const Json& requireList(const Json& obj, const char* key) {
  const Json* v = field(obj, key);
  if (!v || !v->is_array()) typeError(key, "a list");
  return *v;
}

QDateTime requireDateTime(const Json& obj, const char* key) {
  QString t = requireString(obj, key);
  std::optional<QDateTime> moment = parseIsoDateTime(t);
  if (!moment) throw JsonFormatError(std::string("\"") + key + "\": not a date-time");
  return *moment;
}

QHash<QString, QString> requireTextMap(const Json& obj, const char* key) {
  const Json& map = requireObject(obj, key);
  QHash<QString, QString> result;
  for (auto it = map.begin(); it != map.end(); ++it) {
    // The error for a bad entry names the map's key, not the entry's own.
    result.insert(QString::fromStdString(it.key()), text(it.value(), key));
  }
  return result;
}

}  // namespace kestrune::json_read
