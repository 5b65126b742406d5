/*
 * Turns account API operations into HTTP exchanges. The endpoint methods build a path and an
 * optional JSON body, hand them to send(), and convert the parsed answer into a record or a plain
 * value. send() tries the base addresses in turn, beginning at activeIndex_, and the first one
 * that returns an HTTP status becomes the active address for later calls and for resolve(). An
 * address that times out or fails at connection level is skipped, while an error status ends the
 * call as an ApiException. The token is read when a call starts, so it has to be set before that.
 */
#include "api/api_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

#include "deferred.h"

namespace kestrune {
namespace {

// Decides in send() between trying the next address and giving up. ConnectionRefusedError (1)
// gives true, ProtocolUnknownError (301) gives false.
bool isNetworkFailure(QNetworkReply::NetworkError e) {
  int code = static_cast<int>(e);
  // Connection-level (1..99) and proxy (101..199) errors, and a broken HTTP exchange.
  return (code >= 1 && code <= 199) || e == QNetworkReply::ProtocolFailure;
}

// Turns an absent body into the error used for JSON of the wrong shape, so a caller that needs a
// record handles one kind of failure for both.
Json requireBody(const std::optional<Json>& body) {
  if (!body) throw JsonTypeError("answer: expected an object");
  return *body;
}

// Ends the recursion of the template below, once the key and value pairs are used up.
void addFields(Json&) {}

template <typename... Rest>
void addFields(Json& j, const char* key, const QString& value, const Rest&... rest) {
  j[key] = value.toStdString();
  addFields(j, rest...);
}

// A request body of text fields, in the order given. (Variadic rather than an initializer
// list: GCC 12 cannot keep one in a coroutine frame.)
template <typename... Fields>
Json bodyOf(const Fields&... fields) {
  Json j = Json::object();
  addFields(j, fields...);
  return j;
}

}  // namespace

ApiClient::ApiClient(QList<QUrl> baseUris, DeviceIdentity identity,
                     QList<QSslCertificate> extraCaCertificates, std::chrono::milliseconds timeout,
                     QObject* parent)
    : QObject(parent),
      baseUris(std::move(baseUris)),
      identity(std::move(identity)),
      timeout(timeout),
      client_(new QNetworkAccessManager(this)),
      extraCa_(std::move(extraCaCertificates)) {}

QUrl ApiClient::resolve(const QString& path) const {
  // Without this return the modulo below would divide by zero.
  if (baseUris.isEmpty()) return QUrl(path);
  return baseUris[activeIndex_ % baseUris.size()].resolved(QUrl(path));
}

// The parameters are taken by value because the coroutine outlives the caller's expression.
// Headers and payload are built once and reused for each address tried.
QCoro::Task<std::optional<Json>> ApiClient::send(QByteArray method, QString path,
                                                 std::optional<Json> body) {
  Headers headers;
  headers.emplaceBack("accept", "application/json");
  if (body) headers.emplaceBack("content-type", "application/json; charset=utf-8");
  if (token) headers.emplaceBack("authorization", "Bearer " + token->toUtf8());
  headers.append(identity.headers());
  // Remembered before the first wait, since token can change while the call is suspended. A 401 is
  // then judged by what this request really carried.
  const bool hadToken = token.has_value();
  QByteArray payload = body ? QByteArray::fromStdString(body->dump()) : QByteArray();

  const int n = static_cast<int>(baseUris.size());
  const int start = activeIndex_;
  for (int i = 0; i < n; ++i) {
    // With start 2 and three addresses the order is 2, 0, 1. start is a copy, so another call that
    // moves activeIndex_ meanwhile does not disturb this round.
    const int index = (i + start) % n;
    // The leading slash makes the path absolute, so a path in the base address is replaced: a base
    // ending in "/base/" still gives "/v1/app/me".
    QNetworkRequest request(baseUris[index].resolved(QUrl("/v1/app/" + path)));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    if (!extraCa_.isEmpty()) {
      QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
      // Added to the default configuration, so certificates from the system's authorities stay
      // accepted.
      ssl.addCaCertificates(extraCa_);
      request.setSslConfiguration(ssl);
    }
    // Released through deleteLater() because this coroutine can be resumed from inside one of the
    // reply's own signals, where a direct delete would be unsafe.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        client_->sendCustomRequest(request, method, payload),
        [](QNetworkReply* r) { r->deleteLater(); });
    // A client destroyed meanwhile takes its replies with it (their last signals may still
    // resume this call): then the call stops where it is, touching neither the reply nor the
    // client again.
    QPointer<QNetworkReply> alive(reply.get());

    // The limit covers the response head only; the body is read without one.
    bool timedOut = false;
    {
      Deferred<bool> head;
      QTimer limit;
      limit.setSingleShot(true);
      // The reply is the context: a client destroyed meanwhile takes its replies with it, and
      // this call then stays where it is instead of resuming into freed memory.
      QObject::connect(&limit, &QTimer::timeout, reply.get(),
                       [head]() mutable { head.resolve(false); });
      QObject::connect(reply.get(), &QNetworkReply::metaDataChanged,
                       [head]() mutable { head.resolve(true); });
      // Needed beside metaDataChanged for a reply that fails before any header arrives, such as a
      // refused connection.
      QObject::connect(reply.get(), &QNetworkReply::finished,
                       [head]() mutable { head.resolve(true); });
      limit.start(timeout);
      timedOut = !co_await head;
      if (!alive) {
        // The reply is already destroyed, so the pointer is given up without running its deleter.
        // Nothing resolves the Deferred awaited next, which keeps the coroutine suspended.
        reply.release();
        co_await Deferred<bool>();
      }
      // Drops the handlers above, so the finished signal that abort() or the end of the body
      // brings no longer reaches head.
      reply->disconnect();
    }
    if (timedOut) {
      reply->abort();
      continue;
    }
    // The head may have been settled by finished itself; a wait is needed only while the body is
    // still arriving.
    if (!reply->isFinished()) co_await reply.get();
    if (!alive) {
      reply.release();
      co_await Deferred<bool>();
    }

    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came. Only connection-level failures move on to the next
    // address.
    if (!status.isValid()) {
      if (isNetworkFailure(reply->error())) continue;
      throw HttpClientError("api: " + reply->errorString().toStdString());
    }
    // Set for error statuses too: an address that answers 500 was reached and stays the active
    // one.
    activeIndex_ = index;
    const int code = status.toInt();
    QByteArray bytes = reply->readAll();
    if (code >= 200 && code <= 299) {
      if (bytes.isEmpty()) co_return std::nullopt;
      co_return Json::parse(bytes.toStdString());  // UTF-8; a malformed body is a parse error
    }
    ApiException error = ApiException::fromResponse(code, QString::fromUtf8(bytes));
    // Runs before the throw, so the owner has reacted to the lost session by the time the caller
    // sees the error.
    if (code == 401 && hadToken && onUnauthorized) onUnauthorized();
    throw error;
  }
  // Also reached with an empty address list, where the loop does not run at all.
  throw ApiException("NETWORK", "No API address could be reached");
}

QCoro::Task<AppServers> ApiClient::servers() {
  co_return AppServers::fromJson(requireBody(co_await send("GET", "servers")));
}

QCoro::Task<AppMe> ApiClient::me() {
  co_return AppMe::fromJson(requireBody(co_await send("GET", "me")));
}

QCoro::Task<std::optional<AppUpdate>> ApiClient::update(std::optional<QString> abi) {
  QUrlQuery query;
  query.addQueryItem("platform", identity.platform);
  if (abi) query.addQueryItem("abi", *abi);
  std::optional<Json> answer;
  try {
    answer = co_await send("GET", "update?" + query.toString(QUrl::FullyEncoded));
  } catch (const ApiException& e) {
    // Decided by the error code, not by the status: a 404 with another code is passed on.
    if (e.code == "NOT_FOUND") co_return std::nullopt;
    throw;
  }
  co_return AppUpdate::fromJson(requireBody(answer));
}

QCoro::Task<QString> ApiClient::webLoginToken() {
  Json answer = json_read::object(requireBody(co_await send("POST", "web-login")), "web login");
  co_return json_read::requireString(answer, "token");
}

QCoro::Task<Referral> ApiClient::referral() {
  co_return Referral::fromJson(requireBody(co_await send("GET", "referral")));
}

QCoro::Task<Devices> ApiClient::devices() {
  co_return Devices::fromJson(requireBody(co_await send("GET", "devices")));
}

QCoro::Task<Devices> ApiClient::removeDevice(QString id) {
  // Encodes slashes as well, so the id "a/b c" becomes the single segment "a%2Fb%20c".
  QString path = "devices/" + QString::fromLatin1(QUrl::toPercentEncoding(id));
  co_return Devices::fromJson(requireBody(co_await send("DELETE", path)));
}

QCoro::Task<QList<Country>> ApiClient::countries() {
  std::optional<Json> answer = co_await send("GET", "countries");
  if (!answer || !answer->is_array()) throw JsonTypeError("countries: expected a list");
  QList<Country> result;
  for (const Json& item : *answer) result.append(Country::fromJson(item));
  co_return result;
}

QCoro::Task<AppSubscription> ApiClient::startTrial(QString country, QString language) {
  Json body = bodyOf("country", country, "language", language);
  co_return AppSubscription::fromJson(requireBody(co_await send("POST", "trial", body)));
}

QCoro::Task<TelegramLogin> ApiClient::startTelegram() {
  co_return TelegramLogin::fromJson(requireBody(co_await send("POST", "auth/telegram/start")));
}

QCoro::Task<std::optional<Session>> ApiClient::checkTelegram(QString secret) {
  Json answer = json_read::object(
      requireBody(co_await send("POST", "auth/telegram/check", bodyOf("secret", secret))),
      "telegram check");
  // Empty while the login awaits confirmation; the caller can ask again with the same secret.
  if (json_read::optionalBool(answer, "pending", false)) co_return std::nullopt;
  co_return Session::fromJson(answer);
}

QCoro::Task<> ApiClient::requestCode(QString email, QString language) {
  co_await send("POST", "auth/email/request", bodyOf("email", email, "language", language));
}

QCoro::Task<Session> ApiClient::verifyCode(QString email, QString code, QString language) {
  Json body = bodyOf("email", email, "code", code, "language", language);
  co_return Session::fromJson(requireBody(co_await send("POST", "auth/email/verify", body)));
}

QCoro::Task<> ApiClient::logout() { co_await send("POST", "auth/logout"); }

QCoro::Task<RedeemedCode> ApiClient::redeemCode(QString code) {
  co_return RedeemedCode::fromJson(
      requireBody(co_await send("POST", "codes", bodyOf("code", code))));
}

QCoro::Task<> ApiClient::sendReport(Json report) { co_await send("POST", "reports", report); }

QCoro::Task<bool> ApiClient::writeToSupport(QString text, QString language) {
  Json answer = json_read::object(
      requireBody(co_await send("POST", "support", bodyOf("text", text, "language", language))),
      "support");
  auto it = answer.find("answerBy");
  // A missing field or another value gives false.
  co_return it != answer.end() && *it == "email";
}

}  // namespace kestrune
