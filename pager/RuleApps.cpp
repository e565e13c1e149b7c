#include "pager/RuleApps.hpp"

#include <set>

namespace halvo {

RuleApps::RuleApps(ModeStore& modes, ModeCardModel::Lookup lookup) : modes_(modes), lookup_(std::move(lookup)) {
  rules_ = rulesOf(modes_.modes.peek());
  byBundle.set(build(rules_, lookup_));
  watch();
}

std::vector<std::vector<std::string>> RuleApps::rulesOf(const std::vector<HalvoMode>& modes) {
  std::vector<std::vector<std::string>> out;
  out.reserve(modes.size());
  for (const auto& m : modes) out.push_back(m.autoBundleIDs);
  return out;
}

std::map<std::string, ModeApps::Entry> RuleApps::build(const std::vector<std::vector<std::string>>& rules,
                                                       const ModeCardModel::Lookup& lookup) {
  std::set<std::string> ids;
  for (const auto& list : rules) ids.insert(list.begin(), list.end());
  std::map<std::string, ModeApps::Entry> out;
  if (!lookup) return out;
  for (const auto& id : ids)
    if (auto entry = lookup(id)) out[id] = std::move(*entry);
  return out;
}

void RuleApps::watch() {
  // The handle is the only owner of the reader, so the watch ends with the model.
  watch_ = platform::track([this] { (void)modes_.modes.get(); },
                           [this] {
                             auto rules = rulesOf(modes_.modes.peek());
                             // A rename or any edit that leaves every rule list equal looks nothing up.
                             if (rules != rules_) {
                               rules_ = std::move(rules);
                               byBundle.set(build(rules_, lookup_));
                             }
                             watch();
                           });
}

}  // namespace halvo
