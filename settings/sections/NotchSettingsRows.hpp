#pragma once
// The row shapes the notch settings panel's pages are made of (a framed row, a row label,
// a toggle row, the accent label of a button that leads to the system's settings), and
// the three ways a row writes the settings store:
// - direct: the key is written as it is, so the store hears it like an outside change;
// - stored property: the write is the store's own (depth raised around it), then the
//   store's change notice;
// - keyed: the change notice first, then the store's own write of the key, so whoever
//   reads the key during the notice still sees the old value.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/store/SettingsStore.hpp"
#include "ui/Views.hpp"

namespace halvo::notchrows {

// Content in a row 8 points apart (or `spacing`), padded 2 at the sides and 5 above and
// below, at least 30 points high.
ui::View framedRow(std::vector<ui::View> content, double spacing = 8);
ui::View rowLabel(const std::string& title, const std::string& subtitle);
ui::View toggleRow(const std::string& title, const std::string& subtitle, ui::Binding<bool> isOn);
ui::View accentActionLabel(const std::string& title);

ui::Binding<bool> direct(SettingsStore& store, const WrappedSetting<bool>& setting);
// Reads through `get`; writes through `set` with the store's own-write depth raised, then
// sends the store's change notice.
template <class T>
ui::Binding<T> storedProperty(SettingsStore& store, std::function<T()> get, std::function<void(T)> set) {
  auto* s = &store;
  return ui::Binding<T>(std::move(get), [s, set = std::move(set)](T v) {
    s->setOwnWriteDepth(s->ownWriteDepth() + 1);
    set(std::move(v));
    s->setOwnWriteDepth(s->ownWriteDepth() - 1);
    s->sendChange();
  });
}
ui::Binding<bool> storedProperty(SettingsStore& store, const WrappedSetting<bool>& setting);
ui::Binding<bool> keyBinding(SettingsStore& store, std::function<bool(const SettingsStore&)> read, std::string_view key);

}  // namespace halvo::notchrows
