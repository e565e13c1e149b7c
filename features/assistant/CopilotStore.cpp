#include "features/assistant/CopilotStore.hpp"

#include <algorithm>

#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

void CopilotStore::keepModelIn(platform::UserDefaults* defaults) {
  defaults_ = defaults;
  if (!defaults_) return;
  // A missing value reads as the empty one; one it does not know as the default model.
  const auto raw = defaults_->stringForKey(kCopilotModelKey).value_or("");
  model.set(zeruziModelFrom(raw).value_or(ZeruziModel::automatic));
}

void CopilotStore::refreshZeruziAvailability() {
  ++refreshes;
  if (!probe || probing_ || zeruziAvailable.peek() == true) return;
  if (zeruziAvailable.peek() == false && probedAt_ && now && now() - *probedAt_ < kZeruziProbeRetrySeconds) return;
  probing_ = true;
  probe([this, weak = std::weak_ptr<bool>(alive_)](bool there) {
    if (weak.expired()) return;
    probing_ = false;
    if (now) probedAt_ = now();
    zeruziAvailable.set(there);
  });
}

void CopilotStore::setModel(ZeruziModel m) {
  model.set(m);
  if (defaults_) defaults_->set(kCopilotModelKey, platform::PlistValue(std::string(rawValue(m))));
}

ZeruziModel nextZeruziModel(ZeruziModel m) {
  switch (m) {
    case ZeruziModel::automatic: return ZeruziModel::haiku;
    case ZeruziModel::haiku: return ZeruziModel::sonnet;
    case ZeruziModel::sonnet: return ZeruziModel::opus;
    case ZeruziModel::opus: return ZeruziModel::automatic;
  }
  return ZeruziModel::automatic;
}

std::string_view zeruziModelTitle(ZeruziModel m) {
  switch (m) {
    case ZeruziModel::automatic: return "Default";
    case ZeruziModel::haiku: return "Haiku";
    case ZeruziModel::sonnet: return "Sonnet";
    case ZeruziModel::opus: return "Opus";
  }
  return "Default";
}

void CopilotStore::addContexts(const std::vector<CopilotContextItem>& items,
                               const std::vector<std::string>& unreadableNames, const std::string& source) {
  auto list = contexts.peek();
  for (const auto& item : items) {
    std::erase_if(list, [&](const CopilotContextItem& c) { return c.name == item.name; });
    list.push_back(item);
  }
  contexts.set(std::move(list));
  unreadable.set(unreadableNames);
  if (!unreadableNames.empty())
    platform::Log::line("Halvo Zeruzi: reading " + std::to_string(unreadableNames.size()) + " file(s) from " + source +
                        " failed (no text in " + quotedNamesSummary(unreadableNames) + ")");
}

}  // namespace halvo
