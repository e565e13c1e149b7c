#include "features/assistant/CopilotStore.hpp"

#include <algorithm>

#include "platform/Log.hpp"

namespace halvo {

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
