#pragma once
// The assistant's context store: the documents Zeruzi reads with every question (added
// from dropped or picked files, kept in memory only), the names of the last files that
// gave no text, and whether the zeruzi tool is on this machine. One shared instance,
// made by the app and handed to the notch and the tiles. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/assistant/ZeruziModel.hpp"
#include "features/lists/LogNames.hpp"
#include "platform/Observation.hpp"

namespace halvo {

struct CopilotContextItem {
  std::string id;    // new for every read
  std::string name;  // the file's name, with its extension
  std::string text;  // trimmed, at most kCopilotContextChars characters
  bool truncated = false;
  bool operator==(const CopilotContextItem&) const = default;
};

// The longest text one context item keeps (user-perceived characters).
inline constexpr std::size_t kCopilotContextChars = 20'000;


class CopilotStore : public platform::Observable {
 public:
  // In the order they were added; names are unique.
  platform::Published<std::vector<CopilotContextItem>> contexts;
  // The names of the last added files that gave no text.
  platform::Published<std::vector<std::string>> unreadable;
  platform::Published<std::optional<bool>> zeruziAvailable;  // none: not yet probed
  platform::Published<ZeruziModel> model{ZeruziModel::automatic};
  // Whether the `zeruzi` tool is there; none: never probed.
  std::function<void(std::function<void(bool)> answer)> probe;
  int refreshes = 0;
  void refreshZeruziAvailability();
  // Each item replaces any context of the same name and goes to the end; the unreadable
  // names replace the last ones and, when there are any, are logged with `source`.
  void addContexts(const std::vector<CopilotContextItem>& items, const std::vector<std::string>& unreadableNames,
                   const std::string& source);
};

}  // namespace halvo
