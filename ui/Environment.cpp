#include "ui/Environment.hpp"
#include "platform/CannotHappen.hpp"

#include <algorithm>

namespace halvo::ui {

const EnvValues::Entry* EnvValues::find(const void* key) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->key == key) return &*it;
  return nullptr;
}

void EnvValues::put(const void* key, std::shared_ptr<const void> value, bool (*eq)(const void*, const void*)) {
  for (auto& e : entries_)
    if (e.key == key) {
      e.value = std::move(value);
      e.eq = eq;
      return;
    }
  entries_.push_back({key, std::move(value), eq});
}

bool EnvValues::operator==(const EnvValues& o) const {
  if (entries_.size() != o.entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& a = entries_[i];
    const Entry& b = o.entries_[i];
    if (a.key != b.key) return false;
    if (a.value == b.value) continue;
    if (!a.eq || a.eq != b.eq || !a.eq(a.value.get(), b.value.get())) return false;
  }
  return true;
}

void missingEnvironmentObject(const char* typeName) {
  platform::cannotHappen(std::string("ui: no environment object of type ") + typeName + " was provided");
}

}  // namespace halvo::ui
