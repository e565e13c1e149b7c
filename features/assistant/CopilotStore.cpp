#include "features/assistant/CopilotStore.hpp"

#include <algorithm>

#include "platform/Log.hpp"

namespace halvo {

std::string quotedNamesSummary(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 3;
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + platform::quotedName(names[i]);
  if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
  return out;
}

void CopilotStore::refreshZeruziAvailability() {
  ++refreshes;
  if (probe) probe([this](bool there) { zeruziAvailable.set(there); });
}

void CopilotStore::addContexts(const std::vector<CopilotContextItem>& items,
                               const std::vector<std::string>& unreadableNames, const std::string& source) {
  auto now = contexts.peek();
  for (const auto& item : items) {
    std::erase_if(now, [&](const CopilotContextItem& c) { return c.name == item.name; });
    now.push_back(item);
  }
  contexts.set(std::move(now));
  unreadable.set(unreadableNames);
  if (!unreadableNames.empty())
    platform::Log::line("Halvo Zeruzi: reading " + std::to_string(unreadableNames.size()) + " file(s) from " + source +
                        " failed (no text in " + quotedNamesSummary(unreadableNames) + ")");
}

}  // namespace halvo
