/*
 * Moves the settings window between sections using two stacks, whose last element is the next to
 * be taken. An ordinary change pushes the section being left onto back and empties forward, while
 * goBack and goForward carry one section across. These histories are updated before land is
 * called, because they need the section still open; land then publishes the row, section and visit
 * and stores the section's name.
 */
#include "settings/SettingsNavigation.hpp"

#include <algorithm>

namespace halvo {

SettingsNavigation::SettingsNavigation(Store store) : store_(std::move(store)) {
  // Nothing stored, or a name no section has: the window starts at Music.
  std::optional<std::string> stored = store_.readSection ? store_.readSection() : std::nullopt;
  section.set(settingsSectionNamed(stored).value_or(SettingsSection::music));
}

void SettingsNavigation::land(SettingsSection on, Arrival arrival, std::string row) {
  // Set before the visit, so the visit's page finds where it lands.
  landing.set(std::move(row));
  section.set(on);
  // The growing number makes a second landing on the same section a different Visit.
  visit.set(Visit{visit.peek().number + 1, arrival});
  if (store_.writeSection) store_.writeSection(std::string(toString(on)));
}

void SettingsNavigation::move(SettingsSection to, Arrival arrival, std::string row) {
  back.modify([&](auto& b) { b.push_back(section.peek()); });
  forward.set({});
  land(to, arrival, std::move(row));
}

void SettingsNavigation::go(SettingsSection to) {
  if (to == section.peek()) return;
  move(to, Arrival::changed);
}

void SettingsNavigation::goBack() {
  if (back.peek().empty()) return;
  auto b = back.peek();
  SettingsSection to = b.back();
  b.pop_back();
  back.set(std::move(b));
  // With back [general, music] and codes open, this lands on music and leaves back [general] and
  // forward [codes].
  forward.modify([&](auto& f) { f.push_back(section.peek()); });
  land(to, Arrival::changed);
}

void SettingsNavigation::goForward() {
  if (forward.peek().empty()) return;
  auto f = forward.peek();
  SettingsSection to = f.back();
  f.pop_back();
  forward.set(std::move(f));
  back.modify([&](auto& b) { b.push_back(section.peek()); });
  land(to, Arrival::changed);
}

void SettingsNavigation::open(std::optional<SettingsSection> target, bool onTeam, bool fresh, std::string row) {
  SettingsSection to = target.value_or(section.peek());
  if (to == SettingsSection::team && !onTeam) {
    to = SettingsSection::general;
    row.clear();
  }
  if (fresh) {
    back.set({});
    forward.set({});
    land(to, Arrival::opened, std::move(row));
    return;
  }
  // In a window already open, naming the current section lands again without a history entry; with
  // no target, an unchanged section is left as it was.
  if (to != section.peek()) {
    move(to, Arrival::opened, std::move(row));
  } else if (target) {
    land(to, Arrival::opened, std::move(row));
  }
}

void SettingsNavigation::teamChanged(bool onTeam) {
  if (onTeam) return;
  auto b = back.peek(), f = forward.peek();
  std::erase(b, SettingsSection::team);
  std::erase(f, SettingsSection::team);
  if (section.peek() == SettingsSection::team) land(SettingsSection::general, Arrival::changed);
  // Dropping team can bring equal neighbours together: [music, team, music] becomes [music].
  // Trailing copies of the open section go too, or going back would land where the user already
  // is, so the landing on general has to come first.
  auto tidy = [this](std::vector<SettingsSection>& v) {
    v.erase(std::unique(v.begin(), v.end()), v.end());
    while (!v.empty() && v.back() == section.peek()) v.pop_back();
  };
  tidy(b);
  tidy(f);
  back.set(std::move(b));
  forward.set(std::move(f));
}

}  // namespace halvo
