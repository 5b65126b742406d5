/*
 * Runs an HTTP/2 connection over a byte stream, with nghttp2 doing the framing and two coroutines
 * doing the I/O. The reader feeds received bytes to nghttp2, whose callbacks fill the stream
 * buffers and flags and wake the waiting coroutines. In the other direction, calls such as
 * request() and write() queue frames or body bytes and kick the writer, which collects what
 * nghttp2 has ready. nghttp2 keeps raw pointers to the streams, so streams_ owns them until the
 * close callback has run. A fatal error ends in fail(), which marks the session dead and wakes the
 * waiters.
 */
#include "core/engine/transport/xhttp/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cstring>

namespace kestrune::engine::transport {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A soft limit: the writer checks it before it takes the next piece, so a batch can exceed it by
// the last one.
constexpr std::size_t kSendBatch = 64 * 1024;
constexpr std::size_t kOutLimit = 512 * 1024;  // body bytes a writer may queue before it waits
constexpr std::int32_t kClientStreamWindow = 4 * 1024 * 1024;
constexpr std::int32_t kServerStreamWindow = 1024 * 1024;
// The sum is 1,073,807,359, which still fits the HTTP/2 maximum window of 2^31-1.
constexpr std::int32_t kConnectionWindow = 65535 + (1 << 30);

// Gives null for an id nghttp2 doesn't know and for a stream whose close callback has cleared the
// pointer, so the callbacks check the result.
H2Stream* stream_of(nghttp2_session* ng, std::int32_t id) {
  return static_cast<H2Stream*>(nghttp2_session_get_stream_user_data(ng, id));
}

// nghttp2 calls this from the writer's mem_send whenever flow control lets it send body bytes. It
// hands over at most length bytes from out, starting at out_pos.
ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                  std::uint32_t* flags, nghttp2_data_source* source, void*) {
  auto* s = static_cast<H2Stream*>(source->ptr);
  std::size_t avail = s->out.size() - s->out_pos;
  if (avail == 0) {
    if (s->out_eof) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      return 0;
    }
    // After DEFERRED, nghttp2 doesn't ask again until nghttp2_session_resume_data is called. The
    // flag tells write() and finish() that they have to make that call.
    s->out_deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  std::size_t n = std::min(avail, length);
  std::memcpy(buf, s->out.data() + s->out_pos, n);
  s->out_pos += n;
  if (s->out_pos == s->out.size()) {
    s->out.clear();
    s->out_pos = 0;
    // Marking the end together with the last bytes saves an empty DATA frame. If finish() comes
    // later, the branch for an empty buffer reports the end instead.
    if (s->out_eof) *flags |= NGHTTP2_DATA_FLAG_EOF;
  } else if (s->out_pos > kOutLimit) {
    // The sent prefix is cut off only after it has passed 512 KiB, so the remaining bytes aren't
    // moved for each frame.
    s->out.erase(0, s->out_pos);
    s->out_pos = 0;
  }
  // A write() that waits for room in the queue checks again now.
  s->wake.notify();
  return ssize_t(n);
}

// The entries point into the strings of headers, which must outlive the submit call. With
// NV_FLAG_NONE nghttp2 makes its own copies there, so nothing has to be kept afterwards. The casts
// are needed because nghttp2_nv has non-const pointers.
std::vector<nghttp2_nv> name_values(const HeaderList& headers) {
  std::vector<nghttp2_nv> nva;
  for (const auto& [name, value] : headers) {
    nva.push_back({const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
                   const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())),
                   name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  return nva;
}

}  // namespace

const std::string* H2Stream::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

// These run synchronously inside nghttp2_session_mem_recv or mem_send, on the reader's or writer's
// turn. They change state and notify but can't wait. Returning 0 tells nghttp2 to carry on.
struct H2Session::Callbacks {
  static int begin_headers(nghttp2_session* ng, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2Session*>(user);
    if (self->role_ != Role::server || frame->hd.type != NGHTTP2_HEADERS ||
        frame->headers.cat != NGHTTP2_HCAT_REQUEST)
      return 0;
    // A server learns of a stream here, before its header fields arrive, so the object must exist
    // and be attached now. On the client, request() has already done this.
    auto s = std::make_shared<H2Stream>(self->ex_);
    s->id = frame->hd.stream_id;
    self->streams_[s->id] = s;
    nghttp2_session_set_stream_user_data(ng, s->id, s.get());
    return 0;
  }

  static int header(nghttp2_session* ng, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                    std::uint8_t, void*) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    H2Stream* s = stream_of(ng, frame->hd.stream_id);
    if (!s || s->headers_done) return 0;  // trailers are not used
    s->headers.emplace_back(std::string(reinterpret_cast<const char*>(name), namelen),
                            std::string(reinterpret_cast<const char*>(value), valuelen));
    return 0;
  }

  // Called once a frame is complete; for HEADERS that is after header() has seen its fields.
  static int frame_recv(nghttp2_session* ng, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2Session*>(user);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    H2Stream* s = stream_of(ng, frame->hd.stream_id);
    if (!s) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS && !s->headers_done) {
      const std::string* status = s->header(":status");
      if (status && !status->empty() && (*status)[0] == '1') {
        s->headers.clear();  // an interim answer; the real one follows
      } else {
        s->headers_done = true;
        if (self->role_ == Role::server) {
          // The stream is queued for accept() once its request headers are complete. The queue
          // holds its own reference, so the stream survives there even if it closes before it is
          // accepted.
          self->accepted_.push_back(self->find(s->id));
          self->accept_wake_.notify();
        }
      }
    }
    // Checked for both frame types, because a message without a body, or one with trailers, ends
    // on HEADERS rather than DATA.
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) s->in_eof = true;
    s->wake.notify();
    return 0;
  }

  static int data_chunk(nghttp2_session* ng, std::uint8_t, std::int32_t id,
                        const std::uint8_t* data, std::size_t len, void*) {
    H2Stream* s = stream_of(ng, id);
    if (!s) {
      // No reader will take these bytes, yet they count against the connection window. Without
      // this they would shrink it for the other streams.
      nghttp2_session_consume(ng, id, len);
      return 0;
    }
    // Space is reclaimed before appending: for free when all was read, else by moving the rest
    // once more than 64 KiB has been read.
    if (s->in_pos == s->in.size()) {
      s->in.clear();
      s->in_pos = 0;
    } else if (s->in_pos > kReadChunk) {
      s->in.erase(0, s->in_pos);
      s->in_pos = 0;
    }
    s->in.append(reinterpret_cast<const char*>(data), len);
    s->wake.notify();
    return 0;
  }

  // Marks the stream as ended, and as failed if the peer's body had not ended by then. Code 0 is
  // an orderly close without an error code, any other value a reset.
  static int stream_close(nghttp2_session* ng, std::int32_t id, std::uint32_t code, void* user) {
    auto* self = static_cast<H2Session*>(user);
    H2Stream* s = stream_of(ng, id);
    if (s) {
      s->closed = true;
      if (!s->in_eof && !s->error)
        s->error = Error(code ? "h2: the stream was reset (error " + std::to_string(code) + ")"
                              : "h2: the stream ended");
      s->wake.notify();
      nghttp2_session_set_stream_user_data(ng, id, nullptr);
    }
    // This may release the last reference to the stream, so it comes after the last use of s.
    self->streams_.erase(id);
    return 0;
  }
};

H2Session::H2Session(StreamPtr transport, asio::any_io_executor ex)
    : transport_(std::move(transport)), ex_(ex), send_wake_(ex), accept_wake_(ex) {}

H2Session::~H2Session() {
  if (ng_) nghttp2_session_del(ng_);
}

Result<std::shared_ptr<H2Session>> H2Session::start(StreamPtr transport, Role role,
                                                    asio::any_io_executor ex) {
  std::shared_ptr<H2Session> self(new H2Session(std::move(transport), ex));
  self->role_ = role;
  nghttp2_session_callbacks* cb = nullptr;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cb, &Callbacks::begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(cb, &Callbacks::header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cb, &Callbacks::frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, &Callbacks::data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(cb, &Callbacks::stream_close);
  nghttp2_option* opt = nullptr;
  nghttp2_option_new(&opt);
  // Windows open as the reader takes bytes, so a slow reader holds the sender back.
  nghttp2_option_set_no_auto_window_update(opt, 1);
  // nghttp2 gets a raw pointer to the session as user data. That holds because the session is
  // never moved and deletes ng_ in its own destructor.
  int rv = role == Role::client ? nghttp2_session_client_new2(&self->ng_, cb, self.get(), opt)
                                : nghttp2_session_server_new2(&self->ng_, cb, self.get(), opt);
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cb);
  if (rv != 0) return Error(std::string("h2: ") + nghttp2_strerror(rv));
  std::vector<nghttp2_settings_entry> settings;
  if (role == Role::client) {
    settings = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
                {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kClientStreamWindow},
                {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, 16384},
                {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, 10485760}};
  } else {
    settings = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 250},
                {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kServerStreamWindow}};
  }
  nghttp2_submit_settings(self->ng_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
  // The initial window setting covers streams alone. The connection's window, stream 0, has to be
  // raised by this separate call.
  nghttp2_session_set_local_window_size(self->ng_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
  // Each coroutine receives a shared_ptr to the session and so keeps it alive until its loop ends.
  // Dropping the outside references isn't enough to end a session; close() or an error is needed.
  asio::co_spawn(ex, self->reader(self), asio::detached);
  asio::co_spawn(ex, self->writer(self), asio::detached);
  return self;
}

std::shared_ptr<H2Stream> H2Session::find(std::int32_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

// The first error wins: later calls return at once, and a stream that already has its own error
// keeps it. Closing the transport comes last, when the flags that the woken coroutines check are
// already set.
void H2Session::fail(const Error& e) {
  if (dead_) return;
  dead_ = true;
  error_ = e;
  for (auto& [id, s] : streams_) {
    if (!s->error) s->error = e;
    s->closed = true;
    s->wake.notify();
  }
  accept_wake_.notify();
  send_wake_.notify();
  transport_->close();
}

void H2Session::close() { fail(Error("h2: the connection was closed")); }

asio::awaitable<void> H2Session::reader(std::shared_ptr<H2Session> self) {
  std::vector<std::uint8_t> buf(kReadChunk);
  while (!dead_) {
    auto n = co_await transport_->read(asio::buffer(buf));
    // The session may have been closed during the read, and its result no longer matters then.
    if (dead_) break;
    if (!n) {
      fail(Error::wrap("h2: ", n.error()));
      break;
    }
    if (*n == 0) {
      fail(Error("h2: the server closed the connection"));
      break;
    }
    auto rv = nghttp2_session_mem_recv(ng_, buf.data(), *n);
    if (rv < 0) {
      fail(Error(std::string("h2: ") + nghttp2_strerror(int(rv))));
      break;
    }
    // Parsing can leave frames to send, such as acknowledgements of SETTINGS or PING, and new
    // window credit can release body bytes that were held back.
    kick();
  }
}

asio::awaitable<void> H2Session::writer(std::shared_ptr<H2Session> self) {
  while (!dead_) {
    out_.clear();
    while (out_.size() < kSendBatch) {
      const std::uint8_t* data = nullptr;
      auto n = nghttp2_session_mem_send(ng_, &data);
      if (n < 0) {
        fail(Error(std::string("h2: ") + nghttp2_strerror(int(n))));
        co_return;
      }
      if (n == 0) break;
      // The bytes must be copied, since the pointer from mem_send is valid only until the next
      // call to it.
      out_.insert(out_.end(), data, data + n);
    }
    if (!out_.empty()) {
      auto r = co_await transport_->write(asio::buffer(out_));
      if (!r) {
        fail(Error::wrap("h2: ", r.error()));
        co_return;
      }
      // More may have been queued while the write was in progress, so nghttp2 is asked again
      // before waiting.
      continue;
    }
    // nghttp2 wants neither direction once the session is over, for example after a GOAWAY when no
    // streams remain.
    if (!nghttp2_session_want_read(ng_) && !nghttp2_session_want_write(ng_)) {
      fail(Error("h2: the connection was closed"));
      co_return;
    }
    co_await send_wake_.wait();
  }
}

Result<std::shared_ptr<H2Stream>> H2Session::request(const HeaderList& headers, bool has_body) {
  if (dead_) return *error_;
  auto s = std::make_shared<H2Stream>(ex_);
  s->has_body = has_body;
  auto nva = name_values(headers);
  nghttp2_data_provider prd;
  // The raw pointer stays valid because streams_ holds the stream until stream_close. Nothing is
  // sent before the writer runs, so adding it to the map after the submit is early enough.
  prd.source.ptr = s.get();
  prd.read_callback = &read_body;
  std::int32_t id = nghttp2_submit_request(ng_, nullptr, nva.data(), nva.size(),
                                           has_body ? &prd : nullptr, s.get());
  if (id < 0) return Error(std::string("h2: ") + nghttp2_strerror(id));
  s->id = id;
  streams_[id] = s;
  kick();
  return s;
}

asio::awaitable<Result<std::shared_ptr<H2Stream>>> H2Session::accept() {
  while (accepted_.empty() && !dead_) co_await accept_wake_.wait();
  // Streams queued before the connection failed are still handed out; the error comes when the
  // queue is empty.
  if (accepted_.empty()) co_return *error_;
  auto s = std::move(accepted_.front());
  accepted_.pop_front();
  co_return s;
}

Result<void> H2Session::respond(H2Stream& s, const HeaderList& headers, bool has_body) {
  if (dead_) return *error_;
  if (s.closed) return s.error ? *s.error : Error("h2: the stream ended");
  s.has_body = has_body;
  auto nva = name_values(headers);
  nghttp2_data_provider prd;
  prd.source.ptr = &s;
  prd.read_callback = &read_body;
  int rv = nghttp2_submit_response(ng_, s.id, nva.data(), nva.size(), has_body ? &prd : nullptr);
  if (rv != 0) return Error(std::string("h2: ") + nghttp2_strerror(rv));
  kick();
  return ok();
}

asio::awaitable<Result<void>> H2Session::wait_headers(H2Stream& s) {
  while (!s.headers_done && !s.closed && !dead_) co_await s.wake.wait();
  // Complete headers count even if the stream has closed since, so a short answer that arrived
  // whole isn't lost.
  if (s.headers_done) co_return ok();
  co_return s.error ? *s.error : Error("h2: the stream ended without an answer");
}

// Buffered bytes come first, then the end of the body, then the error. Data received before a
// reset or a lost connection can therefore still be read.
asio::awaitable<Result<std::size_t>> H2Session::read(H2Stream& s, asio::mutable_buffer buf) {
  while (s.in_pos == s.in.size() && !s.in_eof && !s.error) co_await s.wake.wait();
  if (s.in_pos < s.in.size()) {
    std::size_t n = std::min(buf.size(), s.in.size() - s.in_pos);
    std::memcpy(buf.data(), s.in.data() + s.in_pos, n);
    s.in_pos += n;
    if (!dead_) {
      // nghttp2 no longer tracks a closed stream, so the credit goes back to the connection alone;
      // otherwise it goes to both windows. The kick lets the writer send the resulting
      // WINDOW_UPDATE.
      if (s.closed)
        nghttp2_session_consume_connection(ng_, n);
      else
        nghttp2_session_consume(ng_, s.id, n);
      kick();
    }
    co_return n;
  }
  if (s.in_eof) co_return std::size_t{0};
  co_return *s.error;
}

// Returns once the bytes are queued, not when they are sent. The limit is checked before appending
// and buf is taken whole: with 500 KiB queued, a 100 KiB write is accepted and leaves 600 KiB, and
// the next one waits.
asio::awaitable<Result<void>> H2Session::write(H2Stream& s, asio::const_buffer buf) {
  while (s.out.size() - s.out_pos >= kOutLimit && !s.closed && !dead_) co_await s.wake.wait();
  if (s.closed || dead_) co_return s.error ? *s.error : Error("h2: the stream ended");
  if (s.out_eof) co_return Error("h2: write after the end of the body");
  s.out.append(static_cast<const char*>(buf.data()), buf.size());
  if (s.out_deferred) {
    s.out_deferred = false;
    nghttp2_session_resume_data(ng_, s.id);
  }
  kick();
  co_return ok();
}

Result<void> H2Session::finish(H2Stream& s) {
  if (s.out_eof) return ok();
  s.out_eof = true;
  if (s.closed || dead_) return ok();
  // If nghttp2 has put the body aside, it must be resumed even with no bytes left, or the end of
  // the stream would never go out.
  if (s.out_deferred) {
    s.out_deferred = false;
    nghttp2_session_resume_data(ng_, s.id);
  }
  kick();
  return ok();
}

// The stream isn't marked closed here; stream_close does that when nghttp2 has processed the
// reset.
void H2Session::cancel(H2Stream& s) {
  if (s.closed || dead_) return;
  nghttp2_submit_rst_stream(ng_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_CANCEL);
  kick();
}

}  // namespace kestrune::engine::transport
