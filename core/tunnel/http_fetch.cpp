// The probe's HTTP client: GET over HTTP/1.1 or HTTPS through a dial function, redirects
// followed, under one deadline.
#include "core/tunnel/http_fetch.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/address.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <optional>

#include "core/common/quote.h"
#include "core/engine/transport/tls_stream.h"
#include "core/tunnel/url.h"

namespace kestrune::tunnel {
namespace {

using namespace asio::experimental::awaitable_operators;
using engine::StreamPtr;

constexpr std::size_t kHeaderLimit = 65536;

// The deadline of one fetch: when it passes, the open connection is closed, which ends every
// read or write on it.
struct Deadline {
  explicit Deadline(asio::any_io_executor executor) : timer(std::move(executor)) {}
  asio::steady_timer timer;
  engine::Stream* current = nullptr;
  bool expired = false;
  bool finished = false;
};

asio::awaitable<void> watch(std::shared_ptr<Deadline> d) {
  asio::error_code ec;
  co_await d->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (d->finished) co_return;
  d->expired = true;
  if (d->current) d->current->close();
}

asio::awaitable<void> waitDeadline(asio::steady_timer::time_point until) {
  asio::steady_timer t(co_await asio::this_coro::executor, until);
  asio::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

struct Response {
  int status = 0;
  std::optional<std::size_t> contentLength;
  bool chunked = false;
  std::string location;
};

// Reads from a stream with a buffer of what was read but not used yet.
class Reader {
 public:
  explicit Reader(engine::Stream& s) : s_(s) {}

  // More bytes into the buffer; false at the end of the stream.
  asio::awaitable<Result<bool>> more() {
    char chunk[16384];
    auto n = co_await s_.read(asio::buffer(chunk));
    if (!n.ok()) co_return n.error();
    if (*n == 0) co_return false;
    buf_.append(chunk, *n);
    co_return true;
  }

  asio::awaitable<Result<std::string>> line(std::size_t limit) {
    for (;;) {
      auto at = buf_.find("\r\n");
      if (at != std::string::npos) {
        std::string l = buf_.substr(0, at);
        buf_.erase(0, at + 2);
        co_return l;
      }
      if (buf_.size() > limit) co_return Error("header too long");
      auto m = co_await more();
      if (!m.ok()) co_return m.error();
      if (!*m) co_return Error("unexpected end of the answer");
    }
  }

  // Up to n bytes appended to out; fewer only at the end of the stream.
  asio::awaitable<Result<void>> take(std::size_t n, std::string& out, bool endOk) {
    while (buf_.size() < n) {
      auto m = co_await more();
      if (!m.ok()) co_return m.error();
      if (!*m) {
        if (!endOk) co_return Error("unexpected end of the body");
        break;
      }
    }
    std::size_t k = std::min(n, buf_.size());
    out.append(buf_, 0, k);
    buf_.erase(0, k);
    co_return ok();
  }

 private:
  engine::Stream& s_;
  std::string buf_;
};

asio::awaitable<Result<Response>> readHead(Reader& r) {
  Response resp;
  auto status = co_await r.line(kHeaderLimit);
  if (!status.ok()) co_return status.error();
  // "HTTP/1.1 204 No Content"
  if (status->rfind("HTTP/1.", 0) != 0 || status->size() < 12 || (*status)[8] != ' ' ||
      !std::isdigit(static_cast<unsigned char>((*status)[9])) ||
      !std::isdigit(static_cast<unsigned char>((*status)[10])) ||
      !std::isdigit(static_cast<unsigned char>((*status)[11]))) {
    co_return Error("malformed status line " + quote(*status));
  }
  resp.status = std::stoi(status->substr(9, 3));
  std::size_t total = 0;
  for (;;) {
    auto l = co_await r.line(kHeaderLimit);
    if (!l.ok()) co_return l.error();
    if (l->empty()) break;
    total += l->size();
    if (total > kHeaderLimit) co_return Error("header too long");
    auto colon = l->find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(trim(l->substr(0, colon)));
    std::string value = trim(l->substr(colon + 1));
    if (name == "content-length") {
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        co_return Error("malformed content-length " + quote(value));
      }
      resp.contentLength = std::stoull(value);
    } else if (name == "transfer-encoding") {
      resp.chunked = lower(value).find("chunked") != std::string::npos;
    } else if (name == "location") {
      resp.location = value;
    }
  }
  // A 1xx answer is followed by the real one.
  if (resp.status >= 100 && resp.status < 200) co_return co_await readHead(r);
  co_return resp;
}

asio::awaitable<Result<std::string>> readBody(Reader& r, const Response& resp, std::size_t limit) {
  std::string body;
  if (resp.status == 204 || resp.status == 304) co_return body;
  if (resp.chunked) {
    while (body.size() < limit) {
      auto sizeLine = co_await r.line(kHeaderLimit);
      if (!sizeLine.ok()) co_return sizeLine.error();
      std::string hex = trim(sizeLine->substr(0, sizeLine->find(';')));
      if (hex.empty() || hex.size() > 15 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
          })) {
        co_return Error("malformed chunk size");
      }
      std::size_t size = std::stoull(hex, nullptr, 16);
      if (size == 0) break;
      std::size_t want = std::min(size, limit - body.size());
      if (auto t = co_await r.take(want, body, false); !t.ok()) co_return t.error();
      if (want < size) break;  // the limit is reached: the rest is never read
      std::string crlf;
      if (auto t = co_await r.take(2, crlf, false); !t.ok()) co_return t.error();
    }
    co_return body;
  }
  std::size_t want = resp.contentLength ? std::min(*resp.contentLength, limit) : limit;
  if (auto t = co_await r.take(want, body, !resp.contentLength); !t.ok()) co_return t.error();
  co_return body;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

engine::Destination destinationOf(const Url& u) {
  asio::error_code ec;
  auto ip = asio::ip::make_address(u.host, ec);
  engine::Address a = ec ? engine::Address::of_domain(u.host) : engine::Address::of_ip(ip);
  return engine::Destination{engine::Network::tcp, a, u.port};
}

// The operators need results that can be made empty.
asio::awaitable<std::optional<Result<StreamPtr>>> dialOptional(Dial& dial, engine::Destination to) {
  co_return co_await dial(to);
}

// One request on a fresh connection.
asio::awaitable<Result<FetchResult>> getOnce(Dial& dial, const Url& url,
                                             const FetchOptions& options,
                                             std::shared_ptr<Deadline> deadline,
                                             std::string& location) {
  engine::Destination to = destinationOf(url);
  // A dial has no stream to close yet: it is cancelled at the deadline instead.
  auto dialed = co_await (dialOptional(dial, to) || waitDeadline(deadline->timer.expiry()));
  if (dialed.index() == 1) co_return Error("timed out");
  auto raw = std::move(std::get<0>(dialed));
  if (!raw->ok()) co_return raw->error();
  StreamPtr stream = std::move(**raw);
  deadline->current = stream.get();
  if (url.scheme == "https") {
    // The engine's own TLS client: the system store plus caFile, the chain and the name checked.
    engine::transport::TlsSettings settings;
    settings.serverName = url.host;
    auto context = engine::transport::TlsClientContext::create(settings, options.caFile);
    if (!context.ok()) co_return context.error();
    std::shared_ptr<engine::transport::TlsClientContext> shared = std::move(*context);
    auto tls = co_await engine::transport::tls_connect(std::move(stream), shared, url.host);
    deadline->current = nullptr;
    if (!tls.ok()) co_return tls.error();
    stream = std::move(*tls);
    deadline->current = stream.get();
  }
  std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.Authority() +
                        "\r\nUser-Agent: kestrune-vpn\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  auto sent = co_await stream->write(asio::buffer(request));
  if (!sent.ok()) {
    deadline->current = nullptr;
    co_return sent.error();
  }
  Reader reader(*stream);
  auto head = co_await readHead(reader);
  Result<std::string> body = std::string();
  if (head.ok()) body = co_await readBody(reader, *head, options.bodyLimit);
  deadline->current = nullptr;
  stream->close();
  if (!head.ok()) co_return head.error();
  if (!body.ok()) co_return body.error();
  location = head->location;
  co_return FetchResult{head->status, std::move(*body)};
}

}  // namespace

asio::awaitable<Result<FetchResult>> Fetch(Dial dial, std::string urlText, FetchOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto deadline = std::make_shared<Deadline>(executor);
  deadline->timer.expires_after(options.timeout);
  asio::co_spawn(executor, watch(deadline), asio::detached);
  auto fail = [&](const Error& e) {
    return Error::wrap("Get " + quote(urlText) + ": ", deadline->expired ? Error("timed out") : e);
  };
  auto url = ParseUrl(urlText);
  Result<FetchResult> out = Error("no request");
  if (!url.ok()) {
    out = fail(url.error());
  } else {
    Url current = *url;
    for (int hops = 0;; ++hops) {
      std::string location;
      auto got = co_await getOnce(dial, current, options, deadline, location);
      if (!got.ok()) {
        out = fail(got.error());
        break;
      }
      if (!isRedirect(got->status) || location.empty()) {
        out = std::move(got);
        break;
      }
      if (hops + 1 > options.maxRedirects) {
        out = fail(Error("stopped after " + std::to_string(options.maxRedirects) + " redirects"));
        break;
      }
      auto next = ResolveLocation(current, location);
      if (!next.ok()) {
        out = fail(next.error());
        break;
      }
      current = *next;
    }
  }
  deadline->finished = true;
  deadline->timer.cancel();
  co_return out;
}

}  // namespace kestrune::tunnel
