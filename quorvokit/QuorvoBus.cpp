/*
 * Sends and receives the apps' notices as D-Bus signals that carry at most one text. Sending ends
 * in emit(), whose failure goes only to the log. Receiving goes through observe(), which moves
 * each signal from the bus callback to the caller's executor before the typed observers decode it.
 * BeaconBroadcaster sits before the sending side and holds back beacons that say nothing new, and
 * BeaconLivenessWatchdog polls for a sender that has stopped running without saying so.
 */
#include "quorvokit/QuorvoBus.hpp"

#include "quorvokit/QuorvoSiblings.hpp"

#include <algorithm>
#include <atomic>

namespace halvo {

namespace {
// These are the signal members. Joined to interfaceOf() with a dot they spell the same names as
// beaconName(), controlName() and filedName().
constexpr std::string_view kBeacon = "recording";
constexpr std::string_view kControl = "control";
constexpr std::string_view kFiled = "filed";

constexpr std::string_view kNotesInterface = "app.halvo.notes", kNotesMember = "add";

std::string interfaceOf(QuorvoApp app) { return "app." + std::string(toString(app)); }
}  // namespace

QuorvoBus::QuorvoBus(platform::DBus& bus, Log log) : bus_(bus), log_(std::move(log)) {}

platform::DBusSignalOut QuorvoBus::signalFor(QuorvoApp app, std::string_view kind, std::optional<std::string> object) {
  platform::DBusSignalOut out{std::string(objectPath), interfaceOf(app), std::string(kind), {}};
  if (object) out.args.emplace_back(std::move(*object));
  return out;
}

// Must name the same path, interface and member as signalFor(), or observers would miss what
// post() sends.
platform::DBusMatchRule QuorvoBus::ruleFor(QuorvoApp app, std::string_view kind) {
  return {.sender = "", .path = std::string(objectPath), .interface = interfaceOf(app), .member = std::string(kind),
          .arg0 = ""};
}

// The caller is not told of a failure; it is only logged, and only if a log function was given.
void QuorvoBus::post(QuorvoApp app, std::string_view kind, std::optional<std::string> object) {
  if (auto sent = bus_.emit(signalFor(app, kind, std::move(object))); !sent && log_)
    log_("QuorvoBus: could not post app." + std::string(toString(app)) + "." + std::string(kind) + " (" +
         sent.error().sentence() + ")");
}

void QuorvoBus::postBeacon(const BeaconState& state, QuorvoApp from) { post(from, kBeacon, state.wirePayload()); }
// Takes text that is already encoded: BeaconBroadcaster needs the payload itself to compare it
// with the last one.
void QuorvoBus::postBeaconPayload(const std::string& payload, QuorvoApp from) { post(from, kBeacon, payload); }
void QuorvoBus::sendControl(ControlVerb verb, QuorvoApp to) { post(to, kControl, std::string(toString(verb))); }
void QuorvoBus::postFiled(const std::string& text, QuorvoApp from) { post(from, kFiled, text); }

void QuorvoBus::postNote(const std::string& payload) {
  platform::DBusSignalOut out{std::string(objectPath), std::string(kNotesInterface), std::string(kNotesMember), {payload}};
  if (auto sent = bus_.emit(out); !sent && log_)
    log_("QuorvoBus: could not post app.halvo.notes.add (" + sent.error().sentence() + ")");
}

QuorvoBusObservation QuorvoBus::observeNotes(platform::Executor& queue,
                                             std::function<void(std::optional<std::string>)> handler) {
  return observe({.sender = "", .path = std::string(objectPath), .interface = std::string(kNotesInterface),
                  .member = std::string(kNotesMember), .arg0 = ""},
                 queue, std::move(handler));
}

QuorvoBusObservation QuorvoBus::observe(platform::DBusMatchRule rule, platform::Executor& queue,
                                        std::function<void(std::optional<std::string>)> handler) {
  // Notices already handed to the queue are dropped once the observation is cancelled.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  // Shared by the bus callback and the queued tasks, so a task still waiting after cancellation
  // does not point at a destroyed handler.
  auto shared = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(handler));
  // The executor is captured by reference and has to outlive the observation.
  auto registration = bus_.match(std::move(rule), [alive, shared, &queue](const platform::DBusMessage& m) {
    std::optional<std::string> object;
    // A signal with no argument, or with more than one, reaches the handler as nothing.
    if (m.args.size() == 1) object = m.textArg(0);
    queue.post([alive, shared, object = std::move(object)] {
      // Tested when the task runs, not when it is queued. The flag is atomic because cancelling
      // may happen on another thread; a handler already running is not waited for.
      if (*alive) (*shared)(object);
    });
  });
  return QuorvoBusObservation(platform::Subscription([alive, registration = std::make_shared<platform::Subscription>(
                                                                 std::move(registration))] {
    *alive = false;
    // The flag is cleared before the registration ends, so a signal that arrives between the two
    // steps is dropped as well.
    registration->reset();
  }));
}

// A signal without text is ignored, but unreadable text does reach the handler, as idle, because
// parse() never fails.
QuorvoBusObservation QuorvoBus::observeBeacon(QuorvoApp of, platform::Executor& queue,
                                              std::function<void(BeaconState)> handler) {
  return observe(ruleFor(of, kBeacon), queue, [handler = std::move(handler)](std::optional<std::string> object) {
    if (object) handler(BeaconState::parse(*object));
  });
}

QuorvoBusObservation QuorvoBus::observeControl(QuorvoApp of, platform::Executor& queue,
                                               std::function<void(ControlVerb)> handler) {
  return observe(ruleFor(of, kControl), queue, [handler = std::move(handler)](std::optional<std::string> object) {
    if (!object) return;
    // Words that are no verb are dropped without notice to the handler.
    if (auto verb = controlVerbFromString(*object)) handler(*verb);
  });
}

QuorvoBusObservation QuorvoBus::observeFiled(QuorvoApp of, platform::Executor& queue,
                                             std::function<void(std::string)> handler) {
  return observe(ruleFor(of, kFiled), queue, [handler = std::move(handler)](std::optional<std::string> object) {
    // A notice without text still counts, and arrives as an empty string.
    handler(object.value_or(std::string()));
  });
}

BeaconBroadcaster::BeaconBroadcaster(QuorvoApp app, std::function<void(const std::string&)> post)
    : app_(app), post_(std::move(post)) {}

// The bus is captured by reference and must outlive the broadcaster.
BeaconBroadcaster::BeaconBroadcaster(QuorvoApp app, QuorvoBus& bus)
    : BeaconBroadcaster(app, [&bus, app](const std::string& payload) {
        bus.postBeaconPayload(payload, app);
      }) {}

void BeaconBroadcaster::broadcast(const BeaconState& state) {
  const std::string payload = state.wirePayload();
  {
    // Comparing and recording share one lock, so two threads cannot both pass with the same
    // payload. post_ is called after the lock is released, so it may call broadcast() again
    // without deadlock.
    std::lock_guard guard(lock_);
    // Compares with the last payload let through, not the last one offered, so slow drift adds up:
    // after 100, a start of 101 is held back and 102 goes out.
    if (!BeaconState::shouldPost(payload, lastPayload_)) return;
    lastPayload_ = payload;
  }
  if (post_) post_(payload);
}

BeaconLivenessWatchdog::BeaconLivenessWatchdog(platform::RunLoop& loop, std::chrono::duration<double> interval,
                                               std::function<bool()> isSenderRunning,
                                               std::function<void()> onSenderGone)
    : loop_(loop),
      interval_(interval),
      isSenderRunning_(std::move(isSenderRunning)),
      onSenderGone_(std::move(onSenderGone)) {}

// The siblings object is captured by reference and has to outlive the watchdog.
BeaconLivenessWatchdog::BeaconLivenessWatchdog(platform::RunLoop& loop, QuorvoApp sender,
                                               std::chrono::duration<double> interval, const QuorvoSiblings& siblings,
                                               std::function<void()> onSenderGone)
    : BeaconLivenessWatchdog(
          loop, interval, [&siblings, sender] { return siblings.isRunning(sender); }, std::move(onSenderGone)) {}

BeaconLivenessWatchdog::~BeaconLivenessWatchdog() { stop(); }

void BeaconLivenessWatchdog::start() {
  // A second start() while the timer is pending changes nothing. The lower bound below keeps a
  // zero or tiny interval from polling without pause.
  if (timer_.isPending()) return;
  // The timer dies with the watchdog (the destructor cancels it), so `this` is safe here.
  const auto every = std::max(std::chrono::duration_cast<platform::Clock::Duration>(interval_),
                              platform::Clock::Duration(leastInterval));
  timer_ = loop_.every(every, [this] { checkNow(); });
}

void BeaconLivenessWatchdog::checkNow() {
  // Without a check function the sender counts as gone.
  if (isSenderRunning_ && isSenderRunning_()) return;
  // Stopped before the callback, so one disappearance is reported once and the callback may call
  // start() again.
  stop();
  if (onSenderGone_) onSenderGone_();
}

void BeaconLivenessWatchdog::stop() {
  timer_.cancel();
  timer_ = {};
}

}  // namespace halvo
