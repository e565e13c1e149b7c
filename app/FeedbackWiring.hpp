#pragma once
// The one feedback model of the program, over the live services: its folder under
// Application Support, the account's session and e-mail, the shared HTTP client, the
// diagnostics report, the clipboard and the desktop's mail program.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/AccountServices.hpp"
#include "drop/watch/DropNetwork.hpp"
#include "feedback/FeedbackModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class Http;
class Pasteboard;
class Executor;
class RunLoop;
class DBus;
}  // namespace platform
class DesktopFiles;
class LiveDesktopFiles;
class AccountSignIn;

class FeedbackWiring {
 public:
  struct Services {
    platform::RunLoop* loop = nullptr;
    platform::Http* http = nullptr;
    std::filesystem::path folder;  // Application Support/Halvo/Feedback
    AccountSignIn* account = nullptr;
    std::function<std::optional<std::string>()> session;
    std::function<void(std::function<void(FeedbackDiagnosticsSnapshot)>)> diagnostics;  // answered on the loop
    std::function<platform::Pasteboard*()> pasteboard;
    std::function<bool(const std::string& url)> open;  // the desktop's opener, for mailto:
    platform::DBus* sessionBus = nullptr;               // the portal's screenshot; none: no area is captured
    platform::DBus* systemBus = nullptr;                // the network watcher's NetworkManager; none: the routes
    platform::Executor* work = nullptr;                 // the program's pool, where the mail program runs
    LiveDesktopFiles* files = nullptr;                  // the desktop's one file chooser; none: no picture is chosen
    // The support address setting ("feedback.supportAddress.v1"); none: the default.
    std::function<std::optional<std::string>()> supportAddressSetting;
  };
  explicit FeedbackWiring(Services services);
  ~FeedbackWiring();
  const std::shared_ptr<FeedbackModel>& model() const { return model_; }

  // The desktop portal's interactive screenshot: the file it wrote, none when cancelled,
  // an error when no portal answers.
  static void portalScreenshot(platform::DBus* bus, std::shared_ptr<std::vector<platform::Subscription>> calls,
                               std::function<void(FeedbackAreaShot)> done);

  // Hands a report to the desktop's mail program (xdg-email, run on `work`), else, back on
  // the loop, a mailto: link; `handed` runs on the loop with whether either took it.
  static void mail(platform::Executor& work, platform::RunLoop& loop, const std::string& to,
                   const std::string& subject, const std::string& body, const std::vector<std::string>& attachments,
                   std::function<bool(const std::string&)> open, std::function<void(bool)> handed);

 private:
  Services services_;
  // The sender's own network watcher, the same kind Drop keeps.
  std::unique_ptr<SystemDropNetwork> network_;
  std::unique_ptr<FeedbackStore> store_;
  std::shared_ptr<DesktopFiles> files_;
  std::shared_ptr<FeedbackModel> model_;
  platform::Subscription accountWatch_;
  std::shared_ptr<std::vector<platform::Subscription>> portalCalls_ = std::make_shared<std::vector<platform::Subscription>>();
};

}  // namespace halvo
