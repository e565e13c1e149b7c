/*
 * Keeps the session from going idle, through a stand-alone hold that a test steers or a real one
 * asked of logind over the system bus. The real hold is a file descriptor: once a reply brings
 * one, held() turns true, and only then is the desktop's screen saver asked over the session bus.
 * That second answer yields a cookie needed to undo the request, and does not change what the
 * caller is told. release() gives up both holds.
 */
#include "platform/IdleInhibitor.hpp"

#include "platform/DBus.hpp"

namespace halvo::platform {

void MemoryIdleInhibitor::hold(std::function<void(std::optional<std::string>)> done) {
  ++asks;
  if (held_) {
    if (done) done(std::nullopt);
    return;
  }
  waiting_ = std::move(done);
  if (!answersLater) answer();
}

void MemoryIdleInhibitor::answer() {
  // Moved out and cleared before it runs, so done may call hold() or release() without disturbing
  // the function being run. A second answer() finds nothing and returns.
  auto done = std::move(waiting_);
  waiting_ = nullptr;
  if (!done) return;
  // Set before done runs, so held() called inside it already shows the outcome.
  held_ = !refusal;
  done(refusal);
}

namespace {

constexpr std::chrono::milliseconds kInhibitLimit{5000};

class LogindIdleInhibitor final : public IdleInhibitor {
 public:
  LogindIdleInhibitor(DBus* system, DBus* session) : system_(system), session_(session) {}
  ~LogindIdleInhibitor() override { release(); }

  void hold(std::function<void(std::optional<std::string>)> done) override {
    if (held()) {
      if (done) done(std::nullopt);
      return;
    }
    if (!system_) {
      if (done) done(std::string("no system bus to reach logind"));
      return;
    }
    // The token stays in asking_ because the callback captures this: release(), which the
    // destructor also runs, drops it.
    asking_ = system_->call({.destination = "org.freedesktop.login1",
                             .path = "/org/freedesktop/login1",
                             .interface = "org.freedesktop.login1.Manager",
                             .member = "Inhibit",
                             .args = {DBusValue("idle"), DBusValue(kWho), DBusValue(kWhy), DBusValue("block")}},
                            kInhibitLimit, [this, done = std::move(done)](DBus::Reply reply) {
                              const DBusUnixFd* fd = nullptr;
                              if (reply && !reply->args.empty()) fd = reply->args[0].unwrapped().as<DBusUnixFd>();
                              // An error, an empty reply, another argument type and a negative
                              // descriptor all count as refusals; descriptor 0 is valid.
                              if (!fd || fd->get() < 0) {
                                if (done)
                                  done(reply ? std::string("logind gave no inhibitor") : reply.error().sentence());
                                return;
                              }
                              fd_ = *fd;
                              holdScreenSaver();
                              if (done) done(std::nullopt);
                            });
  }

  void release() override {
    asking_.reset();
    saverAsk_.reset();
    // logind keeps its lock while the descriptor is open, so letting go of it ends the hold
    // without a call.
    fd_ = {};
    if (cookie_ && session_)
      // Nothing waits for the answer: the call goes out all the same.
      (void)session_->call({.destination = "org.freedesktop.ScreenSaver",
                            .path = "/org/freedesktop/ScreenSaver",
                            .interface = "org.freedesktop.ScreenSaver",
                            .member = "UnInhibit",
                            .args = {DBusValue(*cookie_)}},
                           kInhibitLimit, [](DBus::Reply) {});
    // Cleared so that a later release(), such as the destructor's, does not send UnInhibit twice
    // for one cookie.
    cookie_.reset();
  }

  bool held() const override { return fd_.get() >= 0; }

 private:
  // The desktop's screen saver blanks on its own timer: held there too when it answers.
  void holdScreenSaver() {
    if (!session_) return;
    saverAsk_ = session_->call({.destination = "org.freedesktop.ScreenSaver",
                                .path = "/org/freedesktop/ScreenSaver",
                                .interface = "org.freedesktop.ScreenSaver",
                                .member = "Inhibit",
                                .args = {DBusValue(kWho), DBusValue(kWhy)}},
                               kInhibitLimit, [this](DBus::Reply reply) {
                                 if (!reply || reply->args.empty()) return;  // none there: logind's hold alone
                                 if (auto cookie = reply->args[0].integer()) cookie_ = std::uint32_t(*cookie);
                               });
  }

  DBus* system_;
  DBus* session_;
  Subscription asking_, saverAsk_;
  DBusUnixFd fd_;
  std::optional<std::uint32_t> cookie_;
};

}  // namespace

std::unique_ptr<IdleInhibitor> makeLogindIdleInhibitor(DBus* system, DBus* session) {
  return std::make_unique<LogindIdleInhibitor>(system, session);
}

}  // namespace halvo::platform
