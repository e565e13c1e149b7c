#include "app/FeedbackWiring.hpp"

#include "account/AccountSignIn.hpp"
#include "app/CodesDesktopFiles.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace {

std::string percentEncoded(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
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

}  // namespace

bool FeedbackWiring::mail(const std::string& to, const std::string& subject, const std::string& body,
                          const std::vector<std::string>& attachments, const std::function<bool(const std::string&)>& open) {
  platform::ProcessOptions o;
  o.executable = "xdg-email";
  o.arguments = {"--subject", subject, "--body", body};
  for (const auto& a : attachments) {
    o.arguments.push_back("--attach");
    o.arguments.push_back(a);
  }
  o.arguments.push_back(to);
  o.timeLimit = std::chrono::seconds(10);
  o.captureStandardOutput = false;
  if (auto r = platform::runProcess(o); r && r->exitCode == 0) return true;
  std::string url = "mailto:";
  url += to;
  url += "?subject=";
  url += percentEncoded(subject);
  url += "&body=";
  url += percentEncoded(body);
  return open && open(url);
}

FeedbackWiring::FeedbackWiring(Services services) : services_(std::move(services)) {
  auto log = [](const std::string& line) { platform::Log::line(line); };
  store_ = std::make_unique<FeedbackStore>(services_.folder, services_.loop->clock(), log);
  FeedbackEnvironment env;
  env.store = store_.get();
  env.log = log;
  env.loop = services_.loop;
  env.http = services_.http;
  AccountSignIn* account = services_.account;
  env.origins = account ? account->origins() : AccountOrigins{};
  env.accountEmail = [account]() -> std::optional<std::string> {
    return account ? account->accountEmail() : std::nullopt;
  };
  env.session = services_.session;
  env.diagnostics = services_.diagnostics;
  auto pasteboard = services_.pasteboard;
  env.copy = [pasteboard](const std::string& text) {
    auto* board = pasteboard ? pasteboard() : nullptr;
    return board && board->setString(text);
  };
  env.mail = [open = services_.open](const std::string& to, const std::string& subject, const std::string& body,
                                     const std::vector<std::string>& attachments) {
    return mail(to, subject, body, attachments, open);
  };
  LiveCodesDesktopFiles::Deps files;
  files.loop = services_.loop;
  files.bus = services_.sessionBus;
  files.work = services_.work;
  files.openURL = services_.open;
  files.log = log;
  files.logName = "Halvo Feedback";
  files_ = std::make_shared<LiveCodesDesktopFiles>(std::move(files));
  env.choosePicture = [files = files_](std::function<void(std::optional<std::string>)> chosen) {
    const std::vector<CodesFileFilter> images{{"Images", {"*.png", "*.jpg", "*.jpeg", "*.heic", "*.tif", "*.tiff"}}};
    files->chooseOpen("Attach", images, [chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
      chosen(path ? std::optional<std::string>(path->string()) : std::nullopt);
    });
  };
  model_ = std::make_shared<FeedbackModel>(std::move(env));
  model_->start();
  if (account)
    accountWatch_ = account->accountEmailValues().connect([m = model_](const std::optional<std::string>&) { m->refresh(); });
}

// The model may outlive the wiring in the delegate's hands; its folder and client do not.
FeedbackWiring::~FeedbackWiring() {
  if (model_) model_->shutDown();
}

}  // namespace halvo
