#pragma once
// The assistant's context store: the documents Zeruzi reads with every question (added
// from dropped or picked files, kept in memory only), the names of the last files that
// gave no text, the model the tool is asked for (kept under "copilot.model") and whether
// the zeruzi tool is on this machine. One shared instance, made by the app and handed to
// the notch and the tiles. Main thread.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/assistant/ZeruziModel.hpp"
#include "features/lists/LogNames.hpp"
#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct CopilotContextItem {
  std::string id;    // new for every read
  std::string name;  // the file's name, with its extension
  std::string text;  // trimmed, at most kCopilotContextChars characters
  bool truncated = false;
  bool operator==(const CopilotContextItem&) const = default;
};

// The longest text one context item keeps (user-perceived characters).
inline constexpr std::size_t kCopilotContextChars = 20'000;
// The user-defaults key of the model choice.
inline constexpr std::string_view kCopilotModelKey = Settings::copilotModelKey;
// How long a probe that found no tool holds before a screen may ask again (seconds).
inline constexpr double kZeruziProbeRetrySeconds = 60;

// The file picker of the context: its confirm button, its message, and the documents it
// offers (by extension, then by media type).
inline constexpr std::string_view kCopilotPickButton = "Add context";
inline constexpr std::string_view kCopilotPickMessage = "Pick files for Zeruzi to read. They stay on your Mac.";
inline constexpr std::array<std::string_view, 14> kCopilotPickExtensions{
    "pdf", "docx", "doc", "rtf", "rtfd", "odt", "html", "htm", "md", "markdown", "txt", "text", "csv", "json"};
inline constexpr std::array<std::string_view, 5> kCopilotPickMediaTypes{"application/pdf", "text/plain", "text/rtf",
                                                                         "text/html", "text/*"};

class CopilotStore : public platform::Observable {
 public:

  // In the order they were added; names are unique.
  platform::Published<std::vector<CopilotContextItem>> contexts;
  // The names of the last added files that gave no text.
  platform::Published<std::vector<std::string>> unreadable;
  platform::Published<std::optional<bool>> zeruziAvailable;  // none: not yet probed
  platform::Published<ZeruziModel> model{ZeruziModel::automatic};
  // Looks for the `zeruzi` tool off the main loop and answers on it; none: no probing.
  std::function<void(std::function<void(bool)> answer)> probe;
  // Seconds since 1970 (the probe's schedule); none: a found-nothing is probed again at once.
  std::function<double()> now;
  int refreshes = 0;
  // Starts a probe unless one runs, the tool was found, or the last found nothing less
  // than a minute ago.
  void refreshZeruziAvailability();
  bool probing() const { return probing_; }
  // Reads the model from `defaults`, where every later choice is written.
  void keepModelIn(platform::UserDefaults* defaults);
  // Sets the model and stores its raw value under "copilot.model" (also when unchanged).
  void setModel(ZeruziModel m);
  // Each item replaces any context of the same name and goes to the end; the unreadable
  // names replace the last ones and, when there are any, are logged with `source`.
  void addContexts(const std::vector<CopilotContextItem>& items, const std::vector<std::string>& unreadableNames,
                   const std::string& source);

 private:
  platform::UserDefaults* defaults_ = nullptr;
  bool probing_ = false;
  std::optional<double> probedAt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Default, Haiku, Sonnet, Opus, then Default again.
ZeruziModel nextZeruziModel(ZeruziModel m);
// "Default", "Haiku", "Sonnet", "Opus".
std::string_view zeruziModelTitle(ZeruziModel m);

}  // namespace halvo
