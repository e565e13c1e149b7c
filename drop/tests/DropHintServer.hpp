/*
 * Runs a scripted web-socket peer whose callback works on the service thread while the test calls
 * next and seen from its own. A new connection takes the oldest waiting script, sends one frame
 * each time the socket is writable, and then closes or stays open. What the client does is written
 * to an entry of seen_ that outlives the connection. The mutex guards the script queue and these
 * entries; the rest of a connection's state belongs to the service thread.
 */
#pragma once
// The stand-in service's hint socket for tests: a web-socket server on 127.0.0.1 served
// by libwebsockets on a thread of its own. Per connection it records the handshake's
// bearer token and the texts that came in; the test scripts what each new connection
// gets (frames, then optionally a close with a code) and can refuse the next ones.
#include <libwebsockets.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {

class DropHintServer {
 public:
  struct Frame {
    bool binary = false;
    std::string bytes;
  };
  // Without closeWith the connection stays open after its last frame, until the client or the
  // destructor ends it.
  struct Script {
    std::vector<Frame> frames;
    std::optional<int> closeWith;
  };
  struct Seen {
    std::string authorization;
    std::optional<std::string> origin;  // none when the handshake carried no Origin
    std::vector<std::string> texts;
    std::optional<int> closeCode;  // the client's close frame
    bool ended = false;
  };

  DropHintServer() {
    // The per-connection memory that the library keeps is just one pointer, which the callback
    // fills with a Session. The entry after this one, without a name, ends the list.
    protocols_[0] = {"halvo-hints", &DropHintServer::callback, sizeof(void*), 1 << 20, 0, nullptr, 0};
    protocols_[1] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
    struct lws_context_creation_info info{};
    // Port 0 lets the system choose a free port, which is read back once the context listens, so
    // several servers can run side by side.
    info.port = 0;
    info.iface = "127.0.0.1";
    info.protocols = protocols_;
    info.user = this;
    info.gid = -1;
    info.uid = -1;
    lws_set_log_level(LLL_ERR, nullptr);
    context_ = lws_create_context(&info);
    if (!context_) throw std::runtime_error("web-socket server");
    port_ = lws_get_vhost_listen_port(lws_get_vhost_by_name(context_, "default"));
    // Started last, since the loop uses the context at once and port_ is not written again
    // afterwards.
    thread_ = std::thread([this] {
      while (!stopping_) lws_service(context_, 0);
    });
  }
  ~DropHintServer() {
    // The flag must be set before the wake-up, or the thread could go back to waiting and join
    // would hang. The context is destroyed after the join, when nothing else is using it.
    stopping_ = true;
    lws_cancel_service(context_);
    thread_.join();
    lws_context_destroy(context_);
  }

  int port() const { return port_; }
  // Call this before the client connects: the script is taken during the handshake, and a
  // connection that finds none gets no frames and no close.
  void next(Script script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  // Hands out a copy, so the caller can read it without the lock while the service thread goes on
  // writing.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Holds an index and not a reference, because seen_ may move its entries when it grows.
  struct Session {
    std::size_t index;
    Script script;
    std::size_t sent = 0;
  };

  static int callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len) {
    struct lws_context* context = lws_get_context(wsi);
    auto* self = static_cast<DropHintServer*>(lws_context_user(context));
    auto** session = static_cast<Session**>(user);
    switch (reason) {
      case LWS_CALLBACK_ESTABLISHED: {
        char auth[512] = {0};
        lws_hdr_copy(wsi, auth, sizeof auth, WSI_TOKEN_HTTP_AUTHORIZATION);
        std::optional<std::string> origin;
        // A length of 0 leaves origin without a value, which keeps a missing header apart from one
        // with text.
        if (lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) > 0) {
          char text[512] = {0};
          lws_hdr_copy(wsi, text, sizeof text, WSI_TOKEN_ORIGIN);
          origin = text;
        }
        std::lock_guard lock(self->mutex_);
        Script script;
        if (!self->scripts_.empty()) {
          script = std::move(self->scripts_.front());
          self->scripts_.pop_front();
        }
        self->seen_.push_back({auth, origin, {}, std::nullopt, false});
        *session = new Session{self->seen_.size() - 1, std::move(script)};
        self->changed_.notify_all();
        // Sending happens in the writable callback, so this request is what sets the script going.
        lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_SERVER_WRITEABLE: {
        Session* s = *session;
        if (s->sent < s->script.frames.size()) {
          const Frame& f = s->script.frames[s->sent++];
          // The library writes the frame's header into the LWS_PRE bytes before the payload, so
          // that room must exist.
          std::vector<unsigned char> buffer(LWS_PRE + f.bytes.size());
          std::copy(f.bytes.begin(), f.bytes.end(), buffer.begin() + LWS_PRE);
          lws_write(wsi, buffer.data() + LWS_PRE, f.bytes.size(), f.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT);
          // Asks for another turn even after the last frame, because that turn is the one that
          // reaches closeWith.
          lws_callback_on_writable(wsi);
          return 0;
        }
        if (s->script.closeWith) {
          lws_close_reason(wsi, static_cast<enum lws_close_status>(*s->script.closeWith), nullptr, 0);
          // A negative return makes the library close the connection, with the code set just
          // before.
          return -1;
        }
        return 0;
      }
      case LWS_CALLBACK_RECEIVE: {
        std::lock_guard lock(self->mutex_);
        // The data is not NUL-terminated, so the length has to be passed along.
        self->seen_[(*session)->index].texts.emplace_back(static_cast<const char*>(in), len);
        self->changed_.notify_all();
        return 0;
      }
      case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
        std::lock_guard lock(self->mutex_);
        if (len >= 2) {
          auto* b = static_cast<const unsigned char*>(in);
          // The code arrives high byte first: 0x03 0xE9 becomes 1001. A close frame without a code
          // leaves closeCode empty.
          self->seen_[(*session)->index].closeCode = (b[0] << 8) | b[1];
        }
        self->changed_.notify_all();
        return 0;
      }
      case LWS_CALLBACK_CLOSED: {
        std::lock_guard lock(self->mutex_);
        if (*session) {
          self->seen_[(*session)->index].ended = true;
          delete *session;
          *session = nullptr;
        }
        self->changed_.notify_all();
        return 0;
      }
      default: return 0;
    }
  }

  // Kept as a member because the library goes on using this table for as long as the context
  // lives.
  struct lws_protocols protocols_[2];
  struct lws_context* context_ = nullptr;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Script> scripts_;
  std::vector<Seen> seen_;
};

}  // namespace halvo::test
