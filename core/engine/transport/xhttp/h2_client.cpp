// HTTP/2 requests for XHTTP: one connection, opened with the first request, shared by the
// requests of one XHTTP stream (the download and the uploads).
#include <asio/this_coro.hpp>
#include <cctype>

#include "core/engine/transport/xhttp/h2_session.h"
#include "core/engine/transport/xhttp/http_exchange.h"

namespace kestrune::engine::transport {

namespace {

// Ties one request's stream to its session and forwards the calls. Both are held by shared_ptr, so
// the stream's buffers stay readable after the session has dropped the stream from its own map.
class H2Exchange final : public HttpExchange {
 public:
  H2Exchange(std::shared_ptr<H2Session> session, std::shared_ptr<H2Stream> stream)
      : session_(std::move(session)), stream_(std::move(stream)) {}
  // Dropping an exchange before its stream has closed resets that stream, while the shared
  // connection goes on. On a closed stream or a dead session, cancel() does nothing.
  ~H2Exchange() override { session_->cancel(*stream_); }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    co_return co_await session_->write(*stream_, buf);
  }
  asio::awaitable<Result<void>> finish() override { co_return session_->finish(*stream_); }

  // Converts the received header list once and keeps the result, so later calls return the same
  // pointer into this exchange. The pointer is valid as long as the exchange lives.
  asio::awaitable<Result<const HttpHead*>> response() override {
    if (!have_head_) {
      auto r = co_await session_->wait_headers(*stream_);
      if (!r) co_return r.error();
      for (const auto& [name, value] : stream_->headers) {
        if (name == ":status") {
          head_.status = 0;
          // "200" builds up as 2, 20, 200. A character that isn't a digit forces the value far
          // below zero and later digits keep it there: "2x0" gives 2, -1000, -10000, which the
          // check below refuses.
          for (char c : value)
            head_.status =
                std::isdigit(static_cast<unsigned char>(c)) ? head_.status * 10 + (c - '0') : -1000;
          if (head_.status < 100) co_return Error("h2: a malformed status");
        } else if (!name.empty() && name[0] != ':') {
          head_.headers.emplace_back(name, value);
        }
      }
      have_head_ = true;
    }
    co_return &head_;
  }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    co_return co_await session_->read(*stream_, buf);
  }

  void close() override { session_->cancel(*stream_); }

 private:
  std::shared_ptr<H2Session> session_;
  std::shared_ptr<H2Stream> stream_;
  HttpHead head_;
  bool have_head_ = false;
};

// Dials at most once. connecting_ is never reset and session_ is never replaced, so after a failed
// dial or a dead session the later open() calls return an error instead of reconnecting.
class H2Client final : public HttpClient {
 public:
  H2Client(StreamOpener opener, HttpOrigin origin)
      : opener_(std::move(opener)), origin_(std::move(origin)) {}
  // Letting go of session_ wouldn't end the connection, because the session's reader and writer
  // coroutines hold their own references to it. Exchanges still open see their streams fail.
  ~H2Client() override { close(); }

  asio::awaitable<Result<std::unique_ptr<HttpExchange>>> open(const HttpRequest& req) override {
    if (!session_) {
      if (!connecting_) {
        connecting_ = true;
        auto conn = co_await opener_();
        if (conn) {
          // The session is bound to the executor of the coroutine that dials, so later requests
          // have to run there as well.
          auto s = H2Session::start(std::move(*conn), H2Session::Role::client,
                                    co_await asio::this_coro::executor);
          if (s)
            session_ = std::move(*s);
          else
            failed_ = s.error();
        } else {
          failed_ = conn.error();
        }
        if (ready_) ready_->notify();
      } else {
        // Another request of the same stream is dialling already: wait for its connection.
        if (!ready_) ready_.emplace(co_await asio::this_coro::executor);
        while (!session_ && !failed_) co_await ready_->wait();
      }
    }
    if (!session_) co_return failed_ ? *failed_ : Error("h2: no connection");
    // HTTP/2 requires pseudo-headers to come before the regular fields, so these four start the
    // list.
    HeaderList headers = {{":method", req.method},
                          {":scheme", origin_.scheme},
                          {":authority", origin_.authority},
                          {":path", req.path}};
    for (const auto& [name, value] : req.headers) {
      // Field names must be lowercase in HTTP/2: "Content-Type" goes out as "content-type".
      std::string lower;
      for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
      headers.emplace_back(std::move(lower), value);
    }
    if (req.body == HttpRequest::Body::sized)
      headers.emplace_back("content-length", std::to_string(req.length));
    // Without a body the HEADERS frame itself ends the request, so finish() isn't needed for it.
    auto stream = session_->request(headers, req.body != HttpRequest::Body::none);
    if (!stream) co_return stream.error();
    co_return std::unique_ptr<HttpExchange>(std::make_unique<H2Exchange>(session_, *stream));
  }

  void close() override {
    if (session_) session_->close();
  }
  bool is_h2() const override { return true; }

 private:
  StreamOpener opener_;
  HttpOrigin origin_;
  std::shared_ptr<H2Session> session_;
  bool connecting_ = false;
  std::optional<Error> failed_;
  // Created by the first request that has to wait, since a Wake needs an executor. It stays empty
  // if nobody waits during the dial.
  std::optional<Wake> ready_;
};

}  // namespace

std::unique_ptr<HttpClient> make_h2_client(StreamOpener opener, HttpOrigin origin) {
  return std::make_unique<H2Client>(std::move(opener), std::move(origin));
}

}  // namespace kestrune::engine::transport
