/*
 * Carries web-socket connections over libwebsockets from a single run loop. connect() registers a
 * Link in the shared State, has the host looked up on the resolver and dials back on the loop.
 * From then on a ready socket leads to service(), libwebsockets answers through callback(), and
 * what it reports is posted to the loop instead of being handed to the handlers from inside
 * libwebsockets. ended() takes a link out of the map and reports the close, unless the Handle has
 * closed it first.
 */
#include "drop/watch/DropHintSocket.hpp"

#include <libwebsockets.h>
#include <netdb.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <deque>

#include "platform/IntegerText.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

// One connection's life inside libwebsockets; it outlives the handle given out until
// libwebsockets lets its connection go.
struct Link {
  // Link and State hold each other through this pointer and the links map. ended() breaks the
  // circle by erasing the map entry, the transport's destructor by resetting this pointer.
  std::shared_ptr<LwsDropHintTransport::State> owner;
  std::map<std::string, std::string> headers;
  DropHintEvents events;
  struct lws* wsi = nullptr;
  std::deque<std::string> outgoing;
  // The message gathered so far; it can arrive over several receive callbacks.
  std::string frame;
  bool oversized = false;
  bool closing = false;
  bool detached = false;  // closed from this side: no more events
  bool ended = false;
  int closeCode = 0;
  // The link's socket as the run loop watches it: writable too until it has connected.
  int fd = -1;
  bool connecting = true;
  platform::FdWatch socket;
};

int callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len);

// dial() picks the first entry by its name; the null entry ends the table for libwebsockets.
const struct lws_protocols kProtocols[] = {
    {"halvo-hints", callback, 0, kDropHintFrameMaxBytes, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

struct Target {
  bool secure = false;
  std::string host, path;
  int port = 0;
};

struct LwsDropHintTransport::State : std::enable_shared_from_this<State> {
  platform::RunLoop* loop = nullptr;
  struct lws_context* context = nullptr;
  std::map<Link*, std::shared_ptr<Link>> links;
  std::optional<platform::WorkItem> timeouts;
  bool passPosted = false;

  // libwebsockets' own time limits (a handshake, a close) run when it is serviced
  // without a ready socket; that is needed only while a link is open.
  void keepTimeouts() {
    const bool busy = !links.empty();
    // Nothing to do when the timer already matches the need: running with links open, or absent
    // without them.
    if (busy == (timeouts && timeouts->isPending())) return;
    if (!busy) {
      timeouts->cancel();
      timeouts.reset();
      return;
    }
    std::weak_ptr<State> weak = weak_from_this();
    timeouts = loop->every(std::chrono::seconds(1), [weak] {
      if (auto self = weak.lock(); self && self->context) lws_service(self->context, -1);
    });
  }

  // The packaged libwebsockets has no external-poll callbacks, so it never says which
  // sockets it wants watched: each link's socket is watched here, and on any readiness
  // libwebsockets polls its own table without waiting and serves what is ready. Input it
  // read ahead, and a write it asked for of itself (a close's answer), want one more pass.
  void service() {
    if (!context) return;
    lws_service(context, -1);
    // lws_service_adjust_timeout gives 0 while libwebsockets has work that no socket readiness
    // will announce. Eight rounds at most, so a busy link cannot hold up the run loop.
    for (int i = 0; i < 8 && context && !lws_service_adjust_timeout(context, 1, 0); ++i) lws_service_tsi(context, -1, 0);
    watchSockets();
  }
  void serviceSoon() {
    if (passPosted) return;
    passPosted = true;
    std::weak_ptr<State> weak = weak_from_this();
    loop->post([weak] {
      if (auto self = weak.lock()) {
        // Cleared before serving, so that a pass asked for during service() is posted and not
        // lost.
        self->passPosted = false;
        self->service();
      }
    });
  }
  // Each open link's socket watched (libwebsockets may open another one for the next
  // address of a name).
  void watchSockets() {
    for (auto& [raw, link] : links) {
      const int fd = link->wsi ? lws_get_socket_fd(link->wsi) : -1;
      // An unchanged descriptor with an active watch is left alone, as is a link that still has
      // none. If the descriptor goes from 12 to 15, the watch on 12 is dropped and one on 15 made.
      if (fd == link->fd && (fd < 0 || link->socket.isActive())) continue;
      link->socket.reset();
      link->fd = fd;
      if (fd < 0) continue;
      std::weak_ptr<State> weak = weak_from_this();
      // The link owns this watch, so a strong reference in its callback would keep the link alive
      // through itself.
      std::weak_ptr<Link> weakLink = link;
      link->socket = loop->watch(fd, platform::FdEvent::readable | platform::FdEvent::writable, [weak, weakLink](unsigned ready) {
        auto self = weak.lock();
        if (!self) return;
        if (auto l = weakLink.lock(); l && l->connecting && (ready & platform::FdEvent::writable)) {
          // Connected: from now on a socket that can always be written wakes nothing.
          l->connecting = false;
          l->socket.setEvents(platform::FdEvent::readable);
        }
        self->service();
        self->serviceSoon();
      });
    }
  }

  // Whether the link is detached is tested when the event runs, not when it is posted, so a close
  // made in between still silences it.
  void post(const std::shared_ptr<Link>& link, std::function<void(Link&)> event) {
    loop->post([link, event = std::move(event)] {
      if (!link->detached) event(*link);
    });
  }

  // The host's address came back from the resolver: connect to it, unless the link was
  // closed meanwhile (or the host has no address: a close without a frame).
  void dial(const std::shared_ptr<Link>& link, const Target& target, const std::optional<std::string>& address) {
    if (link->detached || !context || !address) return ended(link.get());
    struct lws_client_connect_info info{};
    info.context = context;
    info.address = address->c_str();
    info.port = target.port;
    info.ssl_connection = target.secure ? LCCSCF_USE_SSL : 0;
    info.path = target.path.c_str();
    info.host = target.host.c_str();
    // No Origin: the request carries its three headers (and the handshake's own) only.
    info.local_protocol_name = kProtocols[0].name;
    // The raw pointer stays good because the links map holds the link while the connection is
    // being made; linkOf() turns it back into a shared one.
    info.userdata = link.get();
    // libwebsockets fills this in before it returns, as callbacks may already run during the call.
    info.pwsi = &link->wsi;
    // A failed connect can reach ended() both from the error callback and from here; the second
    // call finds no map entry and returns.
    if (!lws_client_connect_via_info(&info))
      ended(link.get());
    else
      watchSockets();
  }

  void ended(Link* link) {
    auto it = links.find(link);
    if (it == links.end()) return;
    // Erasing the entry may drop the last other reference, so this one keeps the link alive to the
    // end of the method.
    auto held = it->second;
    held->socket.reset();
    links.erase(it);
    keepTimeouts();
    if (held->ended) return;
    held->ended = true;
    int code = held->closeCode;
    post(held, [code](Link& l) {
      if (l.events.closed) l.events.closed(code);
    });
  }
};

namespace {

// Gives the link only while it is registered. After ended() the lookup yields null, and callback()
// then ignores the event.
std::shared_ptr<Link> linkOf(struct lws* wsi) {
  auto* raw = static_cast<Link*>(lws_wsi_user(wsi));
  if (!raw || !raw->owner) return nullptr;
  auto it = raw->owner->links.find(raw);
  return it == raw->owner->links.end() ? nullptr : it->second;
}

int callback(struct lws* wsi, enum lws_callback_reasons reason, void*, void* in, size_t len) {
  auto* state = static_cast<LwsDropHintTransport::State*>(lws_context_user(lws_get_context(wsi)));
  switch (reason) {
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
      auto link = linkOf(wsi);
      if (!link) return 0;
      auto** at = static_cast<unsigned char**>(in);
      // On entry len is the room left in the handshake buffer, and the pointer behind in moves
      // forward with each header added. Returning -1 gives the connection up when a header does
      // not fit.
      unsigned char* end = *at + len - 1;
      for (const auto& [name, value] : link->headers) {
        // libwebsockets expects the colon as part of the header name.
        std::string field = name + ":";
        if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(field.c_str()),
                                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()), at,
                                        end))
          return -1;
      }
      return 0;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
      if (auto link = linkOf(wsi)) {
        state->post(link, [](Link& l) {
          if (l.events.opened) l.events.opened();
        });
        // Text or a close asked for during the handshake could not be written then, so the
        // writable callback is requested now.
        if (!link->outgoing.empty() || link->closing) lws_callback_on_writable(wsi);
      }
      return 0;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      auto link = linkOf(wsi);
      if (!link) return 0;
      if (lws_is_first_fragment(wsi)) {
        link->frame.clear();
        link->oversized = false;
      }
      // With 65,530 bytes gathered, 6 more make exactly 65,536 and are kept, while 10 more mark
      // the whole message oversized. The mark stays until the next first fragment, so later pieces
      // cannot revive it.
      if (link->frame.size() + len > kDropHintFrameMaxBytes)
        link->oversized = true;
      else
        link->frame.append(static_cast<const char*>(in), len);
      // One fragment may itself come in several pieces, so the message is complete only when the
      // final fragment has no payload left to read.
      if (lws_is_final_fragment(wsi) && !lws_remaining_packet_payload(wsi)) {
        bool binary = lws_frame_is_binary(wsi);
        if (link->oversized) {
          // Too large to be a hint: dropped unread.
        } else if (binary) {
          state->post(link, [](Link& l) {
            if (l.events.binary) l.events.binary();
          });
        } else {
          state->post(link, [text = std::move(link->frame)](Link& l) {
            if (l.events.text) l.events.text(text);
          });
        }
        // Also brings the string back to a known empty state after the move above.
        link->frame.clear();
      }
      return 0;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
      if (auto link = linkOf(wsi); link && len >= 2) {
        auto* bytes = static_cast<const unsigned char*>(in);
        // A close payload starts with its code in network byte order: bytes 0x0F 0xA1 give 15 *
        // 256 + 161 = 4001. Without those two bytes closeCode stays 0.
        link->closeCode = (bytes[0] << 8) | bytes[1];
      }
      return 0;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      auto link = linkOf(wsi);
      if (!link) return 0;
      // A close goes ahead of queued text, which is then never sent. Returning -1 makes
      // libwebsockets end the connection with the reason set here.
      if (link->closing) {
        lws_close_reason(wsi, static_cast<enum lws_close_status>(kDropHintGoingAwayCode), nullptr, 0);
        return -1;
      }
      if (link->outgoing.empty()) return 0;
      std::string text = std::move(link->outgoing.front());
      link->outgoing.pop_front();
      // lws_write puts the frame header in the LWS_PRE bytes in front of the text, so that room
      // has to belong to the buffer.
      std::vector<unsigned char> buffer(LWS_PRE + text.size());
      std::copy(text.begin(), text.end(), buffer.begin() + LWS_PRE);
      if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < static_cast<int>(text.size())) return -1;
      // One message goes out per writable callback; the rest wait for the next one.
      if (!link->outgoing.empty()) lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_WSI_DESTROY: {
      auto* raw = static_cast<Link*>(lws_wsi_user(wsi));
      if (raw && raw->owner) {
        // Cleared so the Handle, which may live on, no longer passes this connection to
        // libwebsockets.
        raw->wsi = nullptr;
        raw->owner->ended(raw);
      }
      return 0;
    }
    default: return 0;
  }
}

// The caller's end of a link. Destroying it closes the connection, and closing twice does nothing
// because the first close sets detached.
class Handle final : public DropHintConnection {
 public:
  explicit Handle(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  ~Handle() override { close(kDropHintGoingAwayCode); }
  void sendText(std::string text) override {
    // Text is queued only once dial() has made a connection; before that, or after a close, it is
    // dropped.
    if (link_->detached || !link_->wsi) return;
    link_->outgoing.push_back(std::move(text));
    lws_callback_on_writable(link_->wsi);
    // A connected socket is watched for reading only, so without this pass the write would wait
    // for incoming data or the one-second timer.
    if (link_->owner) link_->owner->serviceSoon();
  }
  // The close frame is written later by the writable callback, which uses kDropHintGoingAwayCode
  // whatever code is given here.
  void close(int) override {
    if (link_->detached) return;
    link_->detached = true;
    link_->closing = true;
    // No connection exists yet or any more. If the address is still being looked up, dial() will
    // see detached and end the link.
    if (!link_->wsi) return;
    lws_callback_on_writable(link_->wsi);
    if (link_->owner) link_->owner->serviceSoon();
  }

 private:
  std::shared_ptr<Link> link_;
};

std::optional<Target> parse(const std::string& url) {
  Target out;
  std::string rest;
  if (url.starts_with("wss://")) {
    out.secure = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  out.path = slash == std::string::npos ? "/" : rest.substr(slash);
  out.port = out.secure ? 443 : 80;
  // A port that is no number makes no address to dial.
  const auto portIn = [&](std::string_view text) {
    const auto port = platform::readLeadingInteger<int>(text);
    if (port) out.port = *port;
    return port.has_value();
  };
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':' && !portIn(std::string_view(authority).substr(close + 2)))
      return std::nullopt;
  } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
    out.host = authority.substr(0, colon);
    if (!portIn(std::string_view(authority).substr(colon + 1))) return std::nullopt;
  } else {
    out.host = authority;
  }
  if (out.host.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> dropHintResolve(const std::string& host, int port) {
  struct addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {0};
  // The outcome is kept in a variable so the address list is freed on both paths.
  const bool named = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0;
  ::freeaddrinfo(found);
  if (!named) return std::nullopt;
  return std::string(text);
}

LwsDropHintTransport::LwsDropHintTransport(platform::RunLoop& loop, platform::Executor& resolver, Resolve resolve)
    : resolver_(resolver), resolve_(resolve ? std::move(resolve) : Resolve(dropHintResolve)), state_(std::make_shared<State>()) {
  state_->loop = &loop;
  // This setting is shared by the whole process, not just this context.
  lws_set_log_level(LLL_ERR, [](int, const char* line) { platform::Log::debug("Drop", std::string("web socket: ") + line); });
  struct lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  // callback() reads this raw pointer back, so the State has to outlive the context.
  info.user = state_.get();
  info.gid = -1;
  info.uid = -1;
  state_->context = lws_create_context(&info);
  // The transport stays usable without a context: connect() then reports a close with code 0.
  if (!state_->context) {
    platform::Log::error("Drop", "the hint socket could not start (no web-socket context)");
    return;
  }
}

// The order matters. Links are detached first so no event follows; destroying the context then
// runs callbacks that still need the owner and the map. Owners are reset only afterwards, which
// frees links still waiting for an address.
LwsDropHintTransport::~LwsDropHintTransport() {
  if (state_->timeouts) state_->timeouts->cancel();
  for (auto& [raw, link] : state_->links) {
    link->detached = true;
    link->socket.reset();
  }
  if (state_->context) lws_context_destroy(state_->context);
  state_->context = nullptr;
  for (auto& [raw, link] : state_->links) link->owner.reset();
  state_->links.clear();
}

std::unique_ptr<DropHintConnection> LwsDropHintTransport::connect(std::string url, std::map<std::string, std::string> headers,
                                                                  DropHintEvents events) {
  auto link = std::make_shared<Link>();
  link->owner = state_;
  link->headers = std::move(headers);
  link->events = std::move(events);
  auto parsed = parse(url);
  if (!state_->context || !parsed) {
    // Posted rather than called, so the caller holds its connection before it hears of the close.
    state_->loop->post([link] {
      if (!link->detached && link->events.closed) link->events.closed(0);
    });
    return std::make_unique<Handle>(link);
  }
  // Registered before the lookup starts, since dial() and the destructor both find the link
  // through this map.
  state_->links[link.get()] = link;
  state_->keepTimeouts();
  // Looked up off the loop; the answer is dialled on the loop, where the link lives. The
  // resolver's thread holds neither the link nor the transport: both are let go on the loop.
  platform::RunLoop* loop = state_->loop;
  std::weak_ptr<State> weak = state_;
  std::weak_ptr<Link> weakLink = link;
  resolver_.post([loop, weak, weakLink, target = *parsed, resolve = resolve_] {
    std::optional<std::string> address = resolve(target.host, target.port);
    loop->post([weak, weakLink, target, address = std::move(address)] {
      auto self = weak.lock();
      auto held = weakLink.lock();
      if (self && held) self->dial(held, target, address);
    });
  });
  return std::make_unique<Handle>(link);
}

}  // namespace halvo
