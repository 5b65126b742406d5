// XHTTP: a byte stream carried by HTTP request and response bodies.
//   stream-one: one POST <path>, its body up and its response body down;
//   stream-up:  GET <path><session> down, one streaming POST <path><session> up;
//   packet-up:  GET <path><session> down, POST <path><session>/<seq> with a sized body for each
//               batch of written bytes: each goes out once the one before is written, at most
//               scMaxEachPostBytes each, at least scMinPostsIntervalMs apart, a few unanswered.
#include "core/engine/transport/xhttp/xhttp_stream.h"

#include <openssl/rand.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/engine/transport/xhttp/wake.h"

namespace kestrune::engine::transport {

namespace {

using Clock = std::chrono::steady_clock;

// POSTs of one stream sent and not answered yet, at most: well below the 30 a server buffers
// out of order by default ("scMaxBufferedPosts").
constexpr int kMaxPostsInFlight = 8;

// Compares without letter case, as HTTP field names require. The length test comes first, so
// name[i] stays in range.
bool has_header(const HttpRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(n[i])) ==
                         std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return true;
  }
  return false;
}

// What the requests of one stream have in common. It shares ownership of the settings, so a copy
// held by a detached coroutine stays usable after the connecting caller's settings are gone.
struct RequestShape {
  std::shared_ptr<const XhttpSettings> settings;
  HttpOrigin origin;
  bool h2 = false;

  HttpRequest make(const std::string& method, const std::string& path, HttpRequest::Body body,
                   std::uint64_t length = 0) const {
    HttpRequest r;
    r.method = method;
    // The query goes after the complete path, so a packet-up POST reads <path><session>/0?<query>.
    r.path = settings->query.empty() ? path : path + "?" + settings->query;
    r.body = body;
    r.length = length;
    // Configured headers go in first; the checks below then find them and skip the defaults.
    for (const auto& h : settings->headers) r.headers.push_back(h);
    if (!has_header(r, "User-Agent"))
      r.headers.emplace_back("User-Agent", h2 ? "Go-http-client/2.0" : "Go-http-client/1.1");
    if (body == HttpRequest::Body::streaming && !settings->noGRPCHeader &&
        !has_header(r, "Content-Type"))
      r.headers.emplace_back("Content-Type", "application/grpc");
    // Drawn anew for each request, so lengths vary within the range; a pick of 0 sends no Referer.
    if (std::int64_t padding = settings->xPaddingBytes.pick(); padding > 0)
      r.headers.emplace_back("Referer", xhttp_referer(origin, path, padding));
    return r;
  }
};

// Other 2xx codes count as failures too. A 404 with a reason reads "xhttp: the server answered 404
// Not Found to the upload".
Result<void> check_answer(const HttpHead& head, const char* what) {
  if (head.status == 200) return ok();
  return Error("xhttp: the server answered " + std::to_string(head.status) +
               (head.reason.empty() ? "" : " " + head.reason) + " to the " + what);
}

// Reads a response body to its end and drops it (the padding a server sends on uploads).
asio::awaitable<void> drain(std::shared_ptr<HttpExchange> ex) {
  // Holding the shared pointer by value keeps the exchange alive until its body ends or fails,
  // even if the stream is gone by then.
  std::vector<std::uint8_t> buf(4096);
  for (;;) {
    auto n = co_await ex->read(asio::buffer(buf));
    if (!n || *n == 0) co_return;
  }
}

// The upload body of stream-up: its answer, then the padding the server sends on it.
asio::awaitable<void> drain_after_answer(std::shared_ptr<HttpExchange> ex) {
  auto head = co_await ex->response();
  if (!head) co_return;
  co_await drain(std::move(ex));
}

// The upload side of packet-up, shared with its sending coroutine.
struct PacketUpload {
  // There is no lock because the stream and the coroutines run on one executor. Whoever changes a
  // field that a waiter tests must call wake.notify(), or that waiter sleeps on.
  explicit PacketUpload(asio::any_io_executor ex) : wake(std::move(ex)) {}
  std::shared_ptr<HttpClient> client;
  RequestShape shape;
  std::string base;  // <path><session>
  // Bytes accepted by write() and not yet cut into a POST.
  std::string buf;
  bool ended = false;   // shutdown_write()
  bool closed = false;  // close()
  int in_flight = 0;    // POSTs written and not answered yet
  // The first failure; later ones, often just results of the closing, don't replace it.
  std::optional<Error> error;
  Wake wake;
};

// A POST's answer, awaited while the next POSTs go out; a failure ends the whole stream.
asio::awaitable<void> await_answer(std::shared_ptr<PacketUpload> up,
                                   std::shared_ptr<HttpExchange> ex) {
  auto head = co_await ex->response();
  Result<void> r = head ? check_answer(**head, "upload") : Result<void>(head.error());
  // The POST still counts as in flight while its answer's body is read.
  if (r) co_await drain(ex);
  --up->in_flight;
  if (!r && !up->error) {
    up->error = r.error();
    up->closed = true;
    up->client->close();  // the download ends with it
  }
  // Lets the sender go on below the in-flight limit, and lets a blocked write() see the error.
  up->wake.notify();
}

// Cuts the buffer into numbered POSTs until the stream is closed, or has ended with nothing left
// to send. It shares ownership of the state, so it can outlive the stream object.
asio::awaitable<void> send_posts(std::shared_ptr<PacketUpload> up) {
  auto executor = co_await asio::this_coro::executor;
  std::uint64_t seq = 0;
  std::optional<Clock::time_point> last;
  asio::steady_timer timer(executor);
  for (;;) {
    // Each notify wakes both the sender and blocked writers, whatever it was meant for, so the
    // condition is tested again after each wake.
    while ((up->buf.empty() || up->in_flight >= kMaxPostsInFlight) && !up->ended && !up->closed)
      co_await up->wake.wait();
    // After shutdown_write() the remaining bytes are still sent; after close() they are dropped.
    if (up->closed || up->buf.empty()) co_return;
    if (last) {
      // The interval runs from the start of the previous POST. With 30 ms, one that took 10 ms
      // leaves about 20 ms to wait, and one that took 50 ms leaves none.
      auto due = *last + std::chrono::milliseconds(up->shape.settings->scMinPostsIntervalMs.pick());
      if (Clock::now() < due) {
        timer.expires_at(due);
        asio::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // close() may have run during the wait, so the flag is read again before a request is
        // opened.
        if (up->closed) co_return;
      }
    }
    last = Clock::now();
    // Measured after the wait, so bytes written meanwhile join this batch. With the default limit,
    // 2,500,000 buffered bytes go out as 1,000,000, 1,000,000 and 500,000.
    std::size_t n = std::min<std::size_t>(
        up->buf.size(), std::size_t(up->shape.settings->scMaxEachPostBytes.pick()));
    // The batch gets its own string because write() may append to buf, and move its memory, while
    // the upload is suspended.
    std::string body = up->buf.substr(0, n);
    up->buf.erase(0, n);
    // There is room again for writers held at the limit.
    up->wake.notify();
    HttpRequest req =
        up->shape.make("POST", up->base + "/" + std::to_string(seq++), HttpRequest::Body::sized, n);
    Result<void> r;
    auto ex = co_await up->client->open(req);
    if (!ex) {
      r = ex.error();
    } else {
      r = co_await (*ex)->write(asio::buffer(body));
      if (r) r = co_await (*ex)->finish();
    }
    if (!r) {
      if (!up->error) up->error = r.error();
      up->closed = true;
      up->wake.notify();
      up->client->close();
      co_return;
    }
    // The next POST goes out once this one is written; its answer comes when it comes.
    ++up->in_flight;
    // The count was raised before the spawn, to match the decrement in await_answer(), which now
    // owns the exchange.
    asio::co_spawn(executor, await_answer(up, std::shared_ptr<HttpExchange>(std::move(*ex))),
                   asio::detached);
  }
}

// Reads come from download_. Writes go to packets_ in packet-up mode and otherwise to upload_,
// which in stream-one is the same exchange as download_. xhttp_connect() fills these in before
// handing the stream out.
class XhttpStream final : public Stream {
 public:
  XhttpStream(std::shared_ptr<HttpClient> client, XhttpMode mode)
      : client_(std::move(client)), mode_(mode) {}
  // The detached sender holds the PacketUpload itself, so without this close it would wait for
  // ever on a stream nobody uses.
  ~XhttpStream() override { close(); }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    // The answer is awaited on the first read, not on connecting, so writing can begin before the
    // server has replied.
    if (!answered_) {
      auto head = co_await download_->response();
      if (!head) co_return fail_read(head.error());
      if (auto r = check_answer(**head, mode_ == XhttpMode::stream_one ? "request" : "download");
          !r)
        co_return r.error();
      answered_ = true;
    }
    auto n = co_await download_->read(buf);
    if (!n) co_return fail_read(n.error());
    co_return *n;
  }

  // In packet-up mode success means buffered, not sent; a later failure shows up in a following
  // read or write. The limit is tested before appending, so the buffer can exceed it by one write,
  // but a large write is never split or refused.
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    if (packets_) {
      auto& up = *packets_;
      std::size_t limit = std::size_t(up.shape.settings->scMaxEachPostBytes.to);
      while (up.buf.size() >= limit && !up.closed) co_await up.wake.wait();
      // Tested before closed, since a failed upload sets both and its own error says more.
      if (up.error) co_return *up.error;
      if (up.closed || up.ended) co_return Error("xhttp: the stream is closed");
      up.buf.append(static_cast<const char*>(buf.data()), buf.size());
      up.wake.notify();
      co_return ok();
    }
    co_return co_await upload_->write(buf);
  }

  asio::awaitable<Result<void>> shutdown_write() override {
    if (packets_) {
      packets_->ended = true;
      packets_->wake.notify();
      co_return ok();
    }
    co_return co_await upload_->finish();
  }

  // Runs again from the destructor after an explicit call, and in stream-one closes the same
  // exchange twice, so the close() of clients and exchanges must bear repetition.
  void close() override {
    if (packets_) {
      packets_->closed = true;
      packets_->wake.notify();
    }
    client_->close();
    if (download_) download_->close();
    if (upload_) upload_->close();
  }

  std::shared_ptr<HttpClient> client_;
  XhttpMode mode_;
  std::shared_ptr<HttpExchange> download_;
  std::shared_ptr<HttpExchange> upload_;
  std::shared_ptr<PacketUpload> packets_;

 private:
  // A download that fails because an upload failed reports the upload's error.
  Error fail_read(const Error& e) const {
    // A failed upload closes the client, which breaks the download; the download's own error would
    // hide the cause.
    if (packets_ && packets_->error) return *packets_->error;
    return e;
  }
  bool answered_ = false;
};

}  // namespace

// "auto" becomes stream-one under REALITY and packet-up otherwise. A mode set explicitly is kept.
Result<XhttpPlan> plan_xhttp(const XhttpSettings& settings, const XhttpSecurity& security) {
  XhttpPlan plan;
  plan.mode = settings.mode;
  if (plan.mode == XhttpMode::auto_)
    plan.mode = security.reality ? XhttpMode::stream_one : XhttpMode::packet_up;
  if (security.reality) {
    plan.h2 = true;
  } else if (security.tls) {
    if (security.alpn.size() == 1 && security.alpn[0] == "h3")
      return Error("config: xhttp over HTTP/3 isn't supported");
    // TLS means HTTP/2 unless "http/1.1" is the only ALPN entry: an empty list or {"h2",
    // "http/1.1"} both give HTTP/2.
    plan.h2 = !(security.alpn.size() == 1 && security.alpn[0] == "http/1.1");
  }
#ifndef KESTRUNE_XHTTP_H2
  if (plan.h2) return Error("config: xhttp over HTTP/2 isn't built into this engine");
#endif
  return plan;
}

// A configured list is returned unchanged; only an empty one is filled in from the plan.
std::vector<std::string> xhttp_alpn(const XhttpPlan& plan, const XhttpSecurity& security) {
  if (!security.alpn.empty()) return security.alpn;
  if (plan.h2) return {"h2", "http/1.1"};
  return {"http/1.1"};
}

std::string xhttp_session_id() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  // Marks the random bytes as a version 4 UUID: 0xAB here becomes 0x4B, and 0xFF in byte 8 becomes
  // 0xBF.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  // 32 hex digits, 4 hyphens and the closing zero.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

// The path comes without the configured query, so the padding is the only parameter. padding must
// not be negative, as the cast would make it a huge length; make() calls this only above 0.
std::string xhttp_referer(const HttpOrigin& origin, const std::string& path, std::int64_t padding) {
  return origin.scheme + "://" + origin.authority + path +
         "?x_padding=" + std::string(std::size_t(padding), 'X');
}

// Returns once the requests are opened, without checking an answer. On an early error return the
// stream's destructor closes the client and whatever was opened.
asio::awaitable<Result<StreamPtr>> xhttp_connect(std::shared_ptr<HttpClient> client,
                                                 const XhttpSettings& settings, XhttpPlan plan,
                                                 const HttpOrigin& origin) {
  auto ex = co_await asio::this_coro::executor;
  auto stream = std::make_unique<XhttpStream>(client, plan.mode);
  RequestShape shape{std::make_shared<const XhttpSettings>(settings), origin, client->is_h2()};
  if (plan.mode == XhttpMode::stream_one) {
    auto one =
        co_await client->open(shape.make("POST", settings.path, HttpRequest::Body::streaming));
    if (!one) co_return Error::wrap("xhttp: ", one.error());
    stream->download_ = std::shared_ptr<HttpExchange>(std::move(*one));
    stream->upload_ = stream->download_;
    co_return StreamPtr(std::move(stream));
  }
  // A fresh id for each stream; the GET and its POSTs carry the same one, which ties the two
  // directions together.
  std::string base = settings.path + xhttp_session_id();
  auto down = co_await client->open(shape.make("GET", base, HttpRequest::Body::none));
  if (!down) co_return Error::wrap("xhttp: ", down.error());
  stream->download_ = std::shared_ptr<HttpExchange>(std::move(*down));
  if (plan.mode == XhttpMode::stream_up) {
    auto up = co_await client->open(shape.make("POST", base, HttpRequest::Body::streaming));
    if (!up) co_return Error::wrap("xhttp: ", up.error());
    stream->upload_ = std::shared_ptr<HttpExchange>(std::move(*up));
    // Nothing else reads this response, since the stream's reads use the GET.
    asio::co_spawn(ex, drain_after_answer(stream->upload_), asio::detached);
    co_return StreamPtr(std::move(stream));
  }
  auto up = std::make_shared<PacketUpload>(ex);
  up->client = client;
  up->shape = shape;
  up->base = base;
  // Set before the sender starts, so the stream's close() can stop it.
  stream->packets_ = up;
  asio::co_spawn(ex, send_posts(up), asio::detached);
  co_return StreamPtr(std::move(stream));
}

}  // namespace kestrune::engine::transport
