/*
 * Builds the feedback model's environment from the program's services, starts the model, and
 * supplies two desktop routes of its own: the portal's screenshot and the handing of a report to a
 * mail program. The constructor fills every seam before the model takes the environment. Work that
 * can block runs on the pool and its answer is posted back to the loop, while the portal answers
 * through bus callbacks. The model holds plain pointers to the store and the network watcher owned
 * here, so it must be shut down before they go.
 */
#include "app/FeedbackWiring.hpp"

#include <unistd.h>

#include "account/AccountSignIn.hpp"
#include "desktop/DesktopFiles.hpp"
#include "desktop/PermissionPanes.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "platform/FileURL.hpp"
#include "platform/DBus.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {

// Keeps letters, digits and - _ . ~ and writes each other byte as % and two hex digits. "a b&c"
// becomes "a%20b%26c", so text from a report can't end a field of the mailto: link early. It works
// on bytes, so é in UTF-8 becomes "%C3%A9".
std::string percentEncoded(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: where char is signed, a byte above 127 would be negative and c >> 4 would
  // index before the hex table.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
        c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// How long the portal may take to take the request (the user's picking has no limit).
constexpr std::chrono::milliseconds kPortalCallLimit{5000};
constexpr const char* kPortalScreenshot = "org.freedesktop.portal.Screenshot";

}  // namespace

// g++ 12 at -O3 takes an empty optional's string in the result as copied unset (a false
// -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void FeedbackWiring::portalScreenshot(platform::DBus* bus, std::shared_ptr<std::vector<platform::Subscription>> calls,
                                      std::function<void(FeedbackAreaShot)> done) {
  using platform::DBusValue;
  using CaptureError = FeedbackCaptureError;
  // Without a connected bus, done is called before this function returns; otherwise it is called
  // later from a bus callback.
  if (!bus || !bus->isConnected()) return done(std::unexpected(CaptureError{CaptureError::Kind::noTool, "no session bus"}));
  // The process id and this counter give each request its own token, so an answer to an earlier
  // request can't match a later one's path.
  static std::uint64_t serial = 0;
  std::string token = "halvo_feedback_";
  token += std::to_string(::getpid());
  token += "_";
  token += std::to_string(++serial);
  std::string sender = bus->uniqueName();
  // The portal builds the request path from the caller's bus name without its colon and with dots
  // as underscores: ":1.42" becomes "1_42". The path must match exactly, or the Response signal is
  // never heard.
  if (sender.starts_with(':')) sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  std::string request = kPortalPath;
  request += "/request/";
  request += sender;
  request += "/";
  request += token;
  // Shared by the signal's callback and the call's: the first to finish gives the answer and a
  // later one is ignored, so done runs at most once.
  auto finished = std::make_shared<bool>(false);
  std::weak_ptr<std::vector<platform::Subscription>> weakCalls = calls;
  auto finish = [finished, done, weakCalls](FeedbackAreaShot shot) {
    if (*finished) return;
    *finished = true;
    // The subscriptions end on the next turn, not inside their own callbacks.
    done(std::move(shot));
  };
  // The answer comes as a signal on the request object; listen before asking.
  platform::DBusMatchRule rule{.path = request, .interface = kPortalRequest, .member = "Response"};
  // The subscription is kept in calls, which must stay alive until the answer comes; clearing the
  // vector stops the listening.
  calls->push_back(bus->match(rule, [finish](const platform::DBusMessage& m) {
    const auto code = m.args.empty() ? std::nullopt : m.args[0].integer();
    // Code 1 means the user cancelled, which is an empty result and not an error. A missing code
    // or one other than 0 is a failure, as is code 0 without its second argument.
    if (code == 1) return finish(std::optional<std::string>());
    if (code != 0 || m.args.size() < 2) return finish(std::unexpected(CaptureError{CaptureError::Kind::failed, "the portal ended the capture"}));
    const DBusValue* uri = m.args[1].lookup("uri");
    const auto text = uri ? uri->text() : std::nullopt;
    // Only a file of this computer counts; another place is never guessed at.
    auto file = text ? platform::localFileOfURL(*text) : std::nullopt;
    if (!file) return finish(std::unexpected(CaptureError{CaptureError::Kind::failed, "the portal gave no file of this computer"}));
    finish(std::optional<std::string>(file->string()));
  }));
  std::vector<std::pair<std::string, DBusValue>> options{{"handle_token", DBusValue::variant(DBusValue(token))},
                                                         {"interactive", DBusValue::variant(DBusValue(true))},
                                                         {"modal", DBusValue::variant(DBusValue(true))}};
  platform::DBusCall call{kPortalName, kPortalPath, kPortalScreenshot, "Screenshot",
                          {DBusValue(std::string()), DBusValue::dictionary(std::move(options))}};
  // The time limit covers only the portal's acceptance of the request. An error here finishes the
  // capture as noTool, whereas a refusal that comes through the signal is reported as failed.
  calls->push_back(bus->call(std::move(call), kPortalCallLimit, [finish](platform::DBus::Reply reply) {
    if (reply) return;  // the request object answers later
    finish(std::unexpected(CaptureError{CaptureError::Kind::noTool, reply.error().sentence()}));
  }));
}
#pragma GCC diagnostic pop

void FeedbackWiring::mail(platform::Executor& work, platform::RunLoop& loop, const std::string& to,
                          const std::string& subject, const std::string& body,
                          const std::vector<std::string>& attachments, std::function<bool(const std::string&)> open,
                          std::function<void(bool)> handed) {
  platform::ProcessOptions o;
  o.executable = "xdg-email";
  o.arguments = {"--subject", subject, "--body", body};
  // Each file needs its own --attach, and the address comes last, after all the options.
  for (const auto& a : attachments) {
    o.arguments.push_back("--attach");
    o.arguments.push_back(a);
  }
  o.arguments.push_back(to);
  o.timeLimit = std::chrono::seconds(10);
  o.captureStandardOutput = false;
  // The link carries only the address, subject and body, so a report that goes out this way is
  // without its attachments.
  std::string url = "mailto:";
  url += to;
  url += "?subject=";
  url += percentEncoded(subject);
  url += "&body=";
  url += percentEncoded(body);
  // The mail program may take its time (or never end before its limit): not on the loop.
  work.post([o = std::move(o), &loop, url = std::move(url), open = std::move(open), handed = std::move(handed)] {
    const auto r = platform::runProcess(o);
    // A program that could not be run and one that ended with a code other than 0 both lead to the
    // link.
    const bool took = r && r->exitCode == 0;
    // The link is tried only if xdg-email did not take the report, and with no opener the answer
    // is then false. The loop is held by reference, so it must outlive the job on the pool.
    loop.post([took, url, open, handed] { handed(took || (open && open(url))); });
  });
}

FeedbackWiring::FeedbackWiring(Services services) : services_(std::move(services)) {
  auto log = [](const std::string& line) { platform::Log::line(line); };
  store_ = std::make_unique<FeedbackStore>(services_.folder, services_.loop->clock(), log);
  FeedbackEnvironment env;
  env.store = store_.get();
  env.log = log;
  env.loop = services_.loop;
  env.work = services_.work;
  env.http = services_.http;
  AccountSignIn* account = services_.account;
  // The origins are read once, here, while the e-mail below is asked of the account at each call.
  env.origins = account ? account->origins() : AccountOrigins{};
  env.accountEmail = [account]() -> std::optional<std::string> {
    return account ? account->accountEmail() : std::nullopt;
  };
  env.session = services_.session;
  env.diagnostics = services_.diagnostics;
  auto pasteboard = services_.pasteboard;
  env.copy = [pasteboard](const std::string& text) {
    // The clipboard is looked up at each copy; having none counts as a copy that did not happen.
    auto* board = pasteboard ? pasteboard() : nullptr;
    return board && board->setString(text);
  };
  env.mail = [open = services_.open, work = services_.work, loop = services_.loop](
                 const std::string& to, const std::string& subject, const std::string& body,
                 const std::vector<std::string>& attachments, std::function<void(bool)> handed) {
    // Without a pool the answer is false at once, and the mailto: link is not tried either.
    if (!work) return handed(false);
    mail(*work, *loop, to, subject, body, attachments, open, std::move(handed));
  };
  if (services_.files) files_ = services_.files->forCaller({"Halvo Feedback"});
  // Without a file chooser this seam stays empty. A chooser closed without a choice is passed on
  // as no path.
  if (files_) env.choosePicture = [files = files_](std::function<void(std::optional<std::string>)> chosen) {
    const std::vector<FileFilter> images{{"Images", {"*.png", "*.jpg", "*.jpeg", "*.heic", "*.tif", "*.tiff"}}};
    files->chooseOpen("Attach", images, [chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
      chosen(path ? std::optional<std::string>(path->string()) : std::nullopt);
    });
  };
  env.supportAddress = [setting = services_.supportAddressSetting] {
    return feedbackSupportAddress(setting ? setting() : std::nullopt);
  };
  if (services_.loop) {
    network_ = std::make_unique<SystemDropNetwork>(*services_.loop, services_.systemBus, "/proc/net/route", log);
    // The callback is given the state read at the time of the change. It holds the watcher by
    // plain pointer, so network_ has to outlive its use.
    env.watchNetwork = [network = network_.get()](std::function<void(bool)> changed) {
      network->setOnChange([network, changed] { changed(network->isOnline()); });
    };
  }
  env.captureArea = [bus = services_.sessionBus, calls = portalCalls_](std::function<void(FeedbackAreaShot)> done) {
    // One capture at a time is all a person does; the last one's listeners go now.
    calls->clear();
    portalScreenshot(bus, calls, std::move(done));
  };
  // No desktop here gates screen recording, so no panel stands for its pane: the helper says so.
  env.openRecordingSettings = [log] {
    const controls::SettingsPanels panels(controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached, log);
    return openPermissionPanel(PermissionKind::screenRecording, panels, "Halvo Feedback", log);
  };
  // The environment is moved into the model, so a seam set after this line would not reach it.
  model_ = std::make_shared<FeedbackModel>(std::move(env));
  model_->start();
  // A change of the account's e-mail refreshes the model. The callback shares ownership of the
  // model, so the connection keeps it alive too.
  if (account)
    accountWatch_ = account->accountEmailValues().connect([m = model_](const std::optional<std::string>&) { m->refresh(); });
}

// The model may outlive the wiring in the delegate's hands; its folder and client do not.
FeedbackWiring::~FeedbackWiring() {
  // This runs before the members are destroyed, so the store and the network watcher still exist
  // while the model shuts down.
  if (model_) model_->shutDown();
}

}  // namespace halvo
