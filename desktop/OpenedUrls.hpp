#pragma once
// What opened URLs ask for, and the one running instance per user that receives them.
//
// The router sorts a list of opened URLs into its actions: "halvo://passwords" opens
// the passwords screen on a notch, a sign-in return ("halvo://auth" with an empty path
// or "/") goes to the sign-in flow. Every action is queued on the loop, the passwords
// actions of a list before its sign-in returns.
//
// One instance: the running halvo owns kApplicationBusName on the session bus with the
// org.freedesktop.Application object (Activate reopens, Open opens URLs); a second
// halvo finds the name taken, forwards its arguments there and exits.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DurableFile.hpp"
#include "platform/Result.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {
class DBus;
class RunLoop;
}  // namespace halvo::platform

namespace halvo {

inline constexpr const char* kApplicationBusName = "com.pelk27w.halvo";
inline constexpr const char* kApplicationObjectPath = "/com/pelk27w/halvo";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

struct UrlRouter {
  // Queues work on the main loop.
  std::function<void(std::function<void()>)> post;
  // The process-wide passwords opener; none or false when no notch is on a screen.
  std::function<std::function<bool()>()> openPasswords;
  // The sign-in return's job (accepts, opens a panel, handles the callback).
  std::function<void(const std::string& url)> handleSignInReturn;
  std::function<void(const std::string&)> log;

  void routeOpenedURLs(const std::vector<std::string>& urls) const;
};

// What both the running Halvo and a second launch say of a link that is not UTF-8 text:
// neither routes nor sends it (the bus carries only UTF-8, and no action reads such a link).
inline constexpr std::string_view kRefusedLinkLine = "Halvo: refused a link that is not UTF-8 text";

// True when `url` passes the passwords row: scheme "halvo" and host "passwords" in any
// case, the rest not read.
bool isPasswordsURL(std::string_view url);
// Whether a forwarded argument reads as a URL (a scheme, then ':'); other text never
// reaches the router.
bool looksLikeURL(std::string_view text);
std::vector<std::string> urlArguments(const std::vector<std::string>& arguments);

// The org.freedesktop.Application object of the running instance. Calls with unknown
// members or argument types get a D-Bus error.
class ApplicationObject {
 public:
  struct Actions {
    std::function<void()> activate;
    std::function<void(std::vector<std::string> urls)> open;
  };
  ApplicationObject(platform::DBus& bus, Actions actions);
  ~ApplicationObject();
  ApplicationObject(const ApplicationObject&) = delete;
  ApplicationObject& operator=(const ApplicationObject&) = delete;

 private:
  platform::Subscription served_;
};

enum class InstanceClaim { primary, forwarded, forwardFailed, noBus };
// Claims the application's bus name, waiting on the loop for the bus (at most
// `limit`). When another halvo holds it, forwards `arguments` there (their URLs to Open,
// none to Activate) and answers forwarded.
InstanceClaim claimSingleInstance(platform::RunLoop& loop, platform::DBus& bus,
                                  const std::vector<std::string>& arguments,
                                  const std::function<void(const std::string&)>& log);

// The desktop entry that makes the desktop hand "halvo:" links to `executable`
// ("halvo.desktop" in `folder`, MimeType=x-scheme-handler/halvo;, Exec=<it> %u). Written
// only when it differs, durably; a path with quotes, dollars or percents is escaped as
// entries need.
platform::Result<void, platform::FileError> writeSchemeHandlerEntry(const std::filesystem::path& folder,
                                                           const std::filesystem::path& executable);
std::string schemeHandlerEntry(const std::filesystem::path& executable);

}  // namespace halvo
