/*
 * Keeps one hint connection up while running_ is set and hands the kind of each hint to the
 * engine. attempt() reads the credentials, dial() connects with them and arms the handshake timer,
 * and closed() either stops after a signed-out close or plans the next attempt. Late answers are
 * told apart by sessionAsk_ for credential reads and connectionId_ for connections, while alive_
 * covers the object itself.
 */
#include "drop/watch/DropHints.hpp"

#include <cmath>
#include <cstring>

#include "drop/api/DropWire.hpp"
#include "platform/Random.hpp"

namespace halvo {

namespace {

bool isLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

// Both ends can be reached, and 2^53 is exact in a double: a remainder of 2^52 gives 0.5 and one
// of 2^53 gives 1.0.
double secureUniform() {
  // A whole number from 0 to 2^53 inclusive, over 2^53.
  constexpr std::uint64_t top = 1ULL << 53;
  platform::Bytes bytes = platform::randomBytes(8);
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return static_cast<double>(value % (top + 1)) / static_cast<double>(top);
}

void cancel(std::optional<platform::WorkItem>& item) {
  if (item) item->cancel();
  item.reset();
}

struct DropHintCredentials {
  std::optional<std::string> token, device;
};

// Signed out, this Mac's keys are not asked for: the keychain may prompt for them.
platform::Task<DropHintCredentials> dropHintCredentials(DropSessionSource session, DropDeviceSource device) {
  DropHintCredentials out;
  if (session) {
    auto asking = session();
    out.token = co_await std::move(asking);
  }
  if (out.token && !out.token->empty() && device) {
    auto asking = device();
    out.device = co_await std::move(asking);
  }
  co_return out;
}

}  // namespace

std::optional<std::string> dropHintKind(std::string_view frame) {
  auto hint = DropWire::decode<DropWire::Hint>(frame);
  if (!hint || hint->t != "hint") return std::nullopt;
  return hint->kind.value_or("drop");
}

std::optional<std::string> dropHintSocketURL(const SyncOrigin& origin) {
  std::string scheme;
  // g++ 12 at -O3 takes assigning a literal to an empty string as reading it (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (origin.scheme == "https")
    scheme = "wss";
  else if (origin.scheme == "http" && isLoopbackHost(origin.host))
    scheme = "ws";
  else
    return std::nullopt;
#pragma GCC diagnostic pop
  if (origin.host.empty()) return std::nullopt;
  std::string host = origin.host.find(':') != std::string::npos && !origin.host.starts_with("[") ? "[" + origin.host + "]" : origin.host;
  std::string url = scheme + "://" + host;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (origin.port) url += ":" + std::to_string(*origin.port);
#pragma GCC diagnostic pop
  return url + "/v1/socket";
}

WebSocketDropHints::WebSocketDropHints(DropAPIConfig config, DropSessionSource session, Provider deviceId, DropHintTransport& transport,
                                       platform::RunLoop& loop, Log log, Random random)
    : config_(std::move(config)),
      session_(std::move(session)),
      deviceId_(std::move(deviceId)),
      transport_(transport),
      loop_(loop),
      log_(std::move(log)),
      random_(random ? std::move(random) : Random(secureUniform)) {}

// The flag falls before stop(), so callbacks that run from then on already see the object as gone.
WebSocketDropHints::~WebSocketDropHints() {
  *alive_ = false;
  stop();
}

void WebSocketDropHints::start(std::function<void(std::string)> onHint, std::function<void()> onOpen,
                               std::function<void()> onSignedOut) {
  onHint_ = std::move(onHint);
  onOpen_ = std::move(onOpen);
  onSignedOut_ = std::move(onSignedOut);
  // A second start while running swaps the handlers but opens no further connection.
  if (running_) return;
  running_ = true;
  failures_ = 0;
  std::weak_ptr<bool> alive = alive_;
  loop_.post([this, alive] {
    if (auto still = alive.lock(); still && *still) attempt();
  });
}

void WebSocketDropHints::stop() {
  running_ = false;
  // Makes a credential read still under way stale, so its answer does not dial.
  ++sessionAsk_;
  cancel(redial_);
  cancel(handshake_);
  redialDelay_.reset();
  // Moved out first, so connection_ is already empty while close() runs.
  if (auto connection = std::move(connection_)) connection->close(kDropHintGoingAwayCode);
  ++connectionId_;
}

void WebSocketDropHints::ping() {
  // An ordinary text message, not a web-socket ping frame.
  if (connection_) connection_->sendText("ping");
}

void WebSocketDropHints::attempt() {
  if (!running_) return;
  // If attempts overlap, only the answer to the latest one passes the check below.
  const std::uint64_t asking = ++sessionAsk_;
  std::weak_ptr<bool> alive = alive_;
  platform::spawn(loop_, dropHintCredentials(session_, deviceId_), [this, alive, asking](DropHintCredentials got) {
    auto still = alive.lock();
    if (!still || !*still || asking != sessionAsk_ || !running_) return;
    dial(std::move(got.token), std::move(got.device));
  });
}

void WebSocketDropHints::dial(std::optional<std::string> token, std::optional<std::string> device) {
  const bool signedIn = token && !token->empty();
  auto url = dropHintSocketURL(config_.origin);
  // Nothing to connect with: the attempt ends stopped, so the start after sign-in connects.
  if (!signedIn || !device || device->empty() || !url) {
    running_ = false;
    return;
  }
  std::map<std::string, std::string> headers = {
      {"Authorization", "Bearer " + *token}, {"Halvo-Client", config_.clientHeader}, {"Halvo-Device", *device}};
  std::uint64_t id = ++connectionId_;
  std::weak_ptr<bool> alive = alive_;
  // True only for the newest connection of a living object. The alive check has to come first, as
  // the rest reads members.
  auto current = [this, alive, id] {
    auto still = alive.lock();
    return still && *still && id == connectionId_ && connection_;
  };
  DropHintEvents events;
  events.opened = [this, current] {
    if (!current()) return;
    cancel(handshake_);
    // The next close starts again from the shortest delay.
    failures_ = 0;
    if (onOpen_) onOpen_();
  };
  events.text = [this, current](std::string text) {
    if (!current()) return;
    if (text.size() > kDropHintFrameMaxBytes) return;
    if (auto kind = dropHintKind(text); kind && onHint_) onHint_(*kind);
  };
  events.binary = [] {};
  events.closed = [this, current, id](int code) {
    if (!current()) return;
    closed(id, code);
  };
  connection_ = transport_.connect(*url, std::move(headers), std::move(events));
  cancel(handshake_);
  // Without an opened event in time, the attempt counts as a close with code 0 and is redialled
  // like any other.
  handshake_ = loop_.after(kDropHintHandshakeLimit, [this, alive, id] {
    auto still = alive.lock();
    if (!still || !*still || id != connectionId_ || !connection_) return;
    closed(id, 0);
  });
}

void WebSocketDropHints::closed(std::uint64_t id, int code) {
  if (id != connectionId_) return;
  cancel(handshake_);
  if (auto connection = std::move(connection_)) connection->close(kDropHintGoingAwayCode);
  // Events the closed connection has already posted now carry an old id and are ignored.
  ++connectionId_;
  if (!running_) return;
  if (code == kDropHintSignedOutCode) {
    running_ = false;
    log_("Halvo Drop: hint socket closed (signed out; it reconnects after sign-in)");
    if (onSignedOut_) onSignedOut_();
    return;
  }
  std::int64_t n = std::max<std::int64_t>(1, ++failures_);
  // The base doubles with each failure: 8 s at the third, 512 s at the ninth, then 900 s from the
  // tenth on, where the power is no longer computed.
  double base = n >= 10 ? static_cast<double>(kDropHintRedialCap.count())
                        : std::min(std::pow(2.0, static_cast<double>(n)), static_cast<double>(kDropHintRedialCap.count()));
  // At the third failure a random value of 0.5 gives 8 + 8 * 0.25 * 0.5 = 9 s. The longest wait is
  // 900 + 225 = 1125 s.
  double delay = base + base * kDropHintJitterShare * std::clamp(random_(), 0.0, 1.0);
  // Logged at failures 1, 5, 10, 15 and so on, so a long outage leaves few lines.
  if (n == 1 || n % 5 == 0)
    log_("Halvo Drop: hint socket closed (code " + std::to_string(code) + "; reconnecting in " +
         std::to_string(static_cast<std::int64_t>(delay)) + " s, the 10-minute list still runs)");
  cancel(redial_);
  redialDelay_ = std::chrono::milliseconds(static_cast<std::int64_t>(delay * 1000));
  std::weak_ptr<bool> alive = alive_;
  redial_ = loop_.after(*redialDelay_, [this, alive] {
    auto still = alive.lock();
    if (!still || !*still || !running_) return;
    // Both are cleared before the attempt, so pendingRedial() reports none once the wait is over.
    redial_.reset();
    redialDelay_.reset();
    attempt();
  });
}

}  // namespace halvo
