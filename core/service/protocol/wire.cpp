// Request lines decoded and response and event lines encoded.
#include "core/service/protocol/wire.h"

#include "core/common/control_names.h"
#include "core/service/protocol/wire_base64.h"
#include "core/service/protocol/wire_json.h"

namespace kestrune::service {
namespace {

using json_text::Reader;

// What stands at the reader's position, in words for a fault description.
const char* kindOf(char c) {
  switch (c) {
    case '{':
      return "an object";
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      return "a number";
  }
}

// A string member's text, copied once out of the line.
std::string text(std::string_view raw, bool escaped) {
  return escaped ? Reader::unescape(raw) : std::string(raw);
}

// Reads the members of the "params" object into a request. A member of the wrong kind spoils
// the request (fault) but is still read past, so the line is walked to its end either way.
bool readParams(Reader& r, StartRequest& out, std::optional<Error>& fault) {
  char c = r.peek();
  if (c == 'n') return r.null();
  if (c != '{') {
    fault = Error(std::string("params are ") + kindOf(c) + ", not an object");
    return r.skipValue();
  }
  // As with any repeated key, the last occurrence of a field counts, its fault included; of
  // several faults the one met first is told.
  enum { config, name, session, geoip, geosite, other };
  std::optional<Error> faults[other];
  std::size_t met[other] = {};
  std::size_t members = 0;
  bool read = r.object([&](std::string_view key) {
    int field = other;
    ++members;
    if (key == "config")
      field = config;
    else if (key == "name")
      field = name;
    else if (key == "session")
      field = session;
    else if (key == "geoip")
      field = geoip;
    else if (key == "geosite")
      field = geosite;
    if (field == other) return r.skipValue();
    faults[field].reset();
    met[field] = members;
    char v = r.peek();
    if (v == 'n') {
      if (field == config) out.Config.clear();
      if (field == name) out.Name.clear();
      if (field == session) out.Session.reset();
      if (field == geoip) out.GeoIP.clear();
      if (field == geosite) out.GeoSite.clear();
      return r.null();
    }
    if (v != '"') {
      faults[field] = Error("\"" + std::string(key) + "\" is " + kindOf(v) + ", not a string");
      return r.skipValue();
    }
    std::string_view raw;
    bool escaped;
    if (!r.string(raw, escaped)) return false;
    switch (field) {
      case config:
        out.Config = text(raw, escaped);
        break;
      case name:
        out.Name = text(raw, escaped);
        break;
      case session:
        out.Session = text(raw, escaped);
        break;
      default: {
        // Base64 needs no escapes; decode straight from the line when there are none.
        Result<std::string> bytes =
            escaped ? decodeBase64(Reader::unescape(raw)) : decodeBase64(raw);
        if (!bytes) {
          faults[field] = Error::wrap("\"" + std::string(key) + "\": ", bytes.error());
        } else {
          (field == geoip ? out.GeoIP : out.GeoSite) = std::move(bytes).value();
        }
        break;
      }
    }
    return true;
  });
  int first = other;
  for (int f = 0; f < other; ++f)
    if (faults[f] && (first == other || met[f] < met[first])) first = f;
  if (first != other) fault = std::move(faults[first]);
  return read;
}

}  // namespace

std::optional<Request> DecodeRequest(std::string_view line) {
  Reader r(line);
  Request out;
  bool ok = r.object([&](std::string_view key) {
    if (key == "id") {
      if (r.peek() == 'n') return r.null();
      return r.integer(out.ID);
    }
    if (key == "method") {
      if (r.peek() == 'n') return r.null();
      std::string_view raw;
      bool escaped;
      if (!r.string(raw, escaped)) return false;
      out.Method = text(raw, escaped);
      return true;
    }
    if (key == "params") out.HasParams = true;
    return r.skipValue();
  });
  if (!ok || !r.atEnd() || out.Method.empty()) return std::nullopt;
  return out;
}

Result<StartRequest> DecodeStartRequest(std::string_view line) {
  Reader r(line);
  // The last "params" counts, as with any repeated key.
  std::optional<Result<StartRequest>> found;
  bool ok = r.object([&](std::string_view key) {
    if (key != "params") return r.skipValue();
    StartRequest request;
    std::optional<Error> fault;
    if (!readParams(r, request, fault)) return false;
    if (fault) {
      found.emplace(*fault);
    } else {
      found.emplace(std::move(request));
    }
    return true;
  });
  if (!ok || !r.atEnd()) return Error("not a request");
  if (!found) return Error("no params");
  return std::move(*found);
}

ordered_json StatusJson(const Status& status) {
  ordered_json j = ordered_json::object();
  if (status.State.empty()) {
    j["state"] = kDisconnected;
    return j;
  }
  j["state"] = status.State;
  if (status.Since) j["since"] = *status.Since;
  if (status.Session) j["session"] = *status.Session;
  return j;
}

namespace {

std::optional<std::string> line(const ordered_json& record) {
  try {
    // Invalid UTF-8 in a text (an operating system's message, say) is replaced, not fatal.
    std::string out = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.push_back('\n');
    return out;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ResponseLine(std::int64_t id, const ordered_json& result,
                                        const std::optional<ErrorBody>& error) {
  ordered_json j = ordered_json::object();
  j["id"] = id;
  j["result"] = result;
  if (error) {
    ordered_json e = ordered_json::object();
    e["code"] = error->Code;
    e["message"] = error->Message;
    j["error"] = std::move(e);
  }
  return line(j);
}

std::optional<std::string> EventLine(const Status& status) {
  ordered_json j = ordered_json::object();
  j["event"] = control::kEventStatus;
  j["status"] = StatusJson(status);
  return line(j);
}

}  // namespace kestrune::service
