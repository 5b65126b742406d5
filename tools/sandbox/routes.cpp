/*
 * Connects HTTP paths to the operations of Accounts. For the JSON API, wrap parses the body,
 * callerOf gathers the caller's headers, an Accounts method produces an Answer, and reply writes
 * it out. A few plain routes outside that prefix bypass this path and write their responses
 * directly. The account state lives in Accounts, so several servers can be given the same object
 * and serve the same accounts.
 */
#include "routes.h"

#include <ctime>

namespace kestrune::sandbox {
namespace {

// Absent headers yield empty strings, but token stays unset unless the value starts with exactly
// "Bearer " (7 characters, case-sensitive): "Bearer abc" gives "abc", while "bearer abc" gives no
// token.
Caller callerOf(const httplib::Request& req) {
  Caller c;
  std::string auth = req.get_header_value("authorization");
  if (auth.rfind("Bearer ", 0) == 0) c.token = auth.substr(7);
  c.deviceId = req.get_header_value("x-device-id");
  c.platform = req.get_header_value("x-device-platform");
  c.model = req.get_header_value("x-device-model");
  c.osVersion = req.get_header_value("x-device-os-version");
  c.baseUrl = "https://" + req.get_header_value("host");
  return c;
}

// An Answer without a body, such as a 204, leaves the response without content or content type.
void reply(httplib::Response& res, const Answer& a) {
  res.status = a.status;
  if (a.body) res.set_content(a.body->dump(), "application/json");
}

using Handler = std::function<Answer(const Caller&, const Json&, const httplib::Request&)>;

// Adapts an operation to httplib's handler form. The lambda keeps its own copy of handler, since
// it is called long after wrap has returned.
httplib::Server::Handler wrap(Handler handler) {
  return [handler](const httplib::Request& req, httplib::Response& res) {
    // An empty body counts as {}, so handlers always receive an object and needn't check the outer
    // type.
    Json body = Json::object();
    if (!req.body.empty()) {
      // With false as the last argument, malformed text gives a discarded value instead of an
      // exception. Valid JSON of another type, such as [1], is also answered with 400 before the
      // handler runs.
      body = Json::parse(req.body, nullptr, false);
      if (body.is_discarded() || !body.is_object()) {
        reply(res, error(400, "BAD_REQUEST", "The body is not a JSON object"));
        return;
      }
    }
    reply(res, handler(callerOf(req), body, req));
  };
}

}  // namespace

// The routes hold accounts by reference, so it must outlive the server, while log is copied.
// Requests can run on several threads at once, so log must cope with concurrent calls.
void addRoutes(httplib::Server& server, Accounts& accounts,
               std::function<void(const std::string&)> log) {
  const std::string p = "/v1/app/";
  auto& a = accounts;
  server.Post(p + "auth/email/request",
              wrap([&a](const Caller&, const Json& b, auto&) { return a.requestCode(b); }));
  server.Post(p + "auth/email/verify",
              wrap([&a](const Caller& c, const Json& b, auto&) { return a.verifyCode(c, b); }));
  server.Post(p + "auth/telegram/start",
              wrap([&a](const Caller& c, const Json&, auto&) { return a.startTelegram(c); }));
  server.Post(p + "auth/telegram/check",
              wrap([&a](const Caller& c, const Json& b, auto&) { return a.checkTelegram(c, b); }));
  server.Post(p + "auth/logout",
              wrap([&a](const Caller& c, const Json&, auto&) { return a.logout(c); }));
  server.Get(p + "me", wrap([&a](const Caller& c, const Json&, auto&) { return a.me(c); }));
  server.Get(p + "servers",
             wrap([&a](const Caller& c, const Json&, auto&) { return a.servers(c); }));
  server.Get(p + "devices",
             wrap([&a](const Caller& c, const Json&, auto&) { return a.devices(c); }));
  // The path arrives decoded, so an id holding "/" (sent as "%2F") spans the rest of it.
  server.Delete(p + R"(devices/(.+))",
                wrap([&a](const Caller& c, const Json&, const httplib::Request& req) {
                  // matches[0] is the whole path; matches[1] is the id captured after "devices/".
                  return a.removeDevice(c, req.matches[1]);
                }));
  server.Get(p + "countries",
             wrap([&a](const Caller&, const Json&, auto&) { return a.countries(); }));
  server.Post(p + "trial",
              wrap([&a](const Caller& c, const Json& b, auto&) { return a.trial(c, b); }));
  server.Post(p + "codes",
              wrap([&a](const Caller& c, const Json& b, auto&) { return a.redeem(c, b); }));
  server.Post(p + "web-login",
              wrap([&a](const Caller& c, const Json&, auto&) { return a.webLogin(c); }));
  server.Get(p + "referral",
             wrap([&a](const Caller& c, const Json&, auto&) { return a.referral(c); }));
  server.Post(p + "reports",
              wrap([&a](const Caller& c, const Json& b, auto&) { return a.report(c, b); }));
  server.Post(p + "support",
              wrap([&a](const Caller& c, const Json& b, auto&) { return a.support(c, b); }));
  server.Get(p + "update", wrap([&a](const Caller&, const Json&, const httplib::Request& req) {
               // The platform comes from the query string here, not from the x-device-platform
               // header.
               return a.update(req.get_param_value("platform"));
             }));

  // What the user's confirmation in Telegram stands for.
  server.Get("/telegram/confirm", [&a](const httplib::Request& req, httplib::Response& res) {
    // start carries the login id, not the secret that pending logins are keyed by. A missing
    // parameter arrives as an empty string.
    bool ok = a.grantTelegram(req.get_param_value("start"), req.get_param_value("email"));
    res.status = ok ? 200 : 410;
    res.set_content(ok ? "Login confirmed. You can go back to the app.\n" : "Login expired.\n",
                    "text/plain");
  });
  server.Get("/generate_204",
             [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  // Replies with key=value lines; ip is the address of the connecting peer and ts is in whole
  // seconds.
  server.Get("/cdn-cgi/trace", [](const httplib::Request& req, httplib::Response& res) {
    std::string body = "fl=sandbox\nh=" + req.get_header_value("host") + "\nip=" + req.remote_addr +
                       "\nts=" + std::to_string(std::time(nullptr)) +
                       "\nvisit_scheme=https\nloc=ZZ\ntls=TLSv1.3\n";
    res.set_content(body, "text/plain");
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // httplib also calls this for error statuses set by handlers, so the empty-body check keeps a
    // 404 from Accounts with its own JSON from being overwritten.
    if (res.status == 404 && res.body.empty()) {
      res.set_content(R"({"code":"NOT_FOUND","message":"No such path"})", "application/json");
    }
  });
  server.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
    // Gives lines such as "GET /v1/app/me 200". path excludes the query string, so the start and
    // email values of a confirmation stay out of this line.
    log(req.method + " " + req.path + " " + std::to_string(res.status));
  });
}

}  // namespace kestrune::sandbox
