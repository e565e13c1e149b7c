/*
 * Answers lookups from two constant tables, one for the window's sections and one for the in-notch
 * panel's categories. Enum to text goes by position, so each table must stay in its enum's
 * declaration order; text to enum scans the rows for an exact match. settingsSectionNamed joins
 * the two, trying section names before category names, and the lists of sections are built by
 * walking the section table.
 */
#include "settings/SettingsSection.hpp"

#include <array>

#include "platform/Log.hpp"

namespace halvo {

namespace {

struct SectionRow {
  SettingsSection section;
  std::string_view raw;
  std::string_view title;
  Glyph glyph;
};

// A new section needs a row at the same position as its enumerator, and the array length raised
// with it. The sidebar's plain list takes its order from here too.
constexpr std::array<SectionRow, 17> kSections{{
    {SettingsSection::team, "team", "Your team", Glyph::people},
    {SettingsSection::general, "general", "General", Glyph::gear},
    {SettingsSection::notch, "notch", "Notch and feel", Glyph::notch},
    {SettingsSection::music, "music", "Music", Glyph::music},
    {SettingsSection::spaces, "spaces", "Spaces and widgets", Glyph::grid},
    {SettingsSection::agents, "agents", "Coding agents", Glyph::terminal},
    {SettingsSection::activities, "activities", "Live activities", Glyph::bell},
    {SettingsSection::windows, "windows", "Window snapping", Glyph::windows},
    {SettingsSection::notes, "notes", "Notes and to-dos", Glyph::note},
    {SettingsSection::shelf, "shelf", "Shelf and clipboard", Glyph::tray},
    {SettingsSection::drop, "drop", "Drop", Glyph::paperplane},
    {SettingsSection::codes, "codes", "Passwords and codes", Glyph::shieldKey},
    {SettingsSection::account, "account", "Account", Glyph::person},
    {SettingsSection::cloud, "cloud", "Cloud", Glyph::cloudOk},
    {SettingsSection::keyboard, "keyboard", "Keyboard", Glyph::keyboard},
    {SettingsSection::about, "about", "What's new", Glyph::star},
    {SettingsSection::feedback, "feedback", "Feedback", Glyph::feedback},
}};

// The enum's value is the index: notch is 2 and reads the third row. A row out of place would give
// one section another's title and glyph.
const SectionRow& row(SettingsSection s) { return kSections[static_cast<std::size_t>(s)]; }

struct CategoryRow {
  SettingsCategory category;
  std::string_view raw, title, subtitle;
  SettingsSection section;  // the window section showing the same settings
};

// Categories can share a section: openingFeel and display both lead to notch, general and
// permissions both to general. A section therefore cannot be turned back into a single category.
// toString, title and subtitle index this table by the enum's value, so its order matters as well.
constexpr std::array<CategoryRow, 9> kCategories{{
    {SettingsCategory::team, "team", "Your team", "Coding agent rules, what your team sees", SettingsSection::team},
    {SettingsCategory::general, "general", "General", "Login, menu bar icon, keep awake", SettingsSection::general},
    {SettingsCategory::openingFeel, "openingFeel", "Opening and feel", "Hover delay, full screen, haptics",
     SettingsSection::notch},
    {SettingsCategory::nowPlaying, "nowPlaying", "Now Playing", "How music shows on the closed notch",
     SettingsSection::music},
    {SettingsCategory::display, "display", "Notch and display", "Notch look, and screens without a visible notch",
     SettingsSection::notch},
    {SettingsCategory::permissions, "permissions", "Permissions", "Calendar, reminders, accessibility, screen",
     SettingsSection::general},
    {SettingsCategory::integrations, "integrations", "Integrations", "GitHub token", SettingsSection::agents},
    {SettingsCategory::tools, "tools", "Tools and capture", "Snapping, shelf, clipboard, notes", SettingsSection::shelf},
    {SettingsCategory::whatsNew, "whatsNew", "What's new", "Release notes, version by version", SettingsSection::about},
}};

// The palette knows every section's colour but the team's.
constexpr PaletteColor kTeamTint{224 / 255.0, 111 / 255.0, 59 / 255.0, 1};

}  // namespace

const std::vector<SettingsSection>& allSettingsSections() {
  // Built on the first call and then shared; the returned reference stays valid until the program
  // exits.
  static const std::vector<SettingsSection> all = [] {
    std::vector<SettingsSection> v;
    for (const auto& r : kSections) v.push_back(r.section);
    return v;
  }();
  return all;
}

std::string_view toString(SettingsSection section) { return row(section).raw; }

std::optional<SettingsSection> settingsSectionFromString(std::string_view raw) {
  for (const auto& r : kSections)
    if (r.raw == raw) return r.section;
  return std::nullopt;
}

std::string_view title(SettingsSection section) { return row(section).title; }
Glyph glyph(SettingsSection section) { return row(section).glyph; }

PaletteColor tint(SettingsSection section) {
  // The palette is asked by the section's raw name, so changing a raw value also changes which
  // colour is looked up. A name it has no colour for falls through to the team's tint.
  if (auto known = Palette::sectionTint(toString(section))) return *known;
  return kTeamTint;
}

std::vector<SettingsSection> visibleSettingsSections(bool onTeam) {
  std::vector<SettingsSection> v;
  for (const auto& r : kSections)
    if (r.section != SettingsSection::team || onTeam) v.push_back(r.section);
  return v;
}

std::vector<SettingsSection> sidebarSettingsSections(bool onTeam) {
  auto v = visibleSettingsSections(onTeam);
  // SettingsSidebar draws feedback as a separate row below its list, so keeping it here would show
  // it twice.
  std::erase(v, SettingsSection::feedback);
  return v;
}

std::optional<SettingsSection> settingsSectionNamed(const std::optional<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  // The names team and general stand in both tables and lead to the same section either way.
  // nowPlaying is no section's name, so it gets past this step and gives music through the
  // categories.
  if (auto s = settingsSectionFromString(*name)) return s;
  for (const auto& c : kCategories)
    if (c.raw == *name) return c.section;
  platform::Log::line("Halvo settings: opening the section \"" + *name +
                      "\" failed (no section has that name; a link or a remembered place from another version?), "
                      "so it is ignored");
  // The fallback is left to the caller: SettingsNavigation's constructor, for one, starts at
  // music.
  return std::nullopt;
}

const std::vector<SettingsCategory>& allSettingsCategories() {
  static const std::vector<SettingsCategory> all = [] {
    std::vector<SettingsCategory> v;
    for (const auto& c : kCategories) v.push_back(c.category);
    return v;
  }();
  return all;
}

// Indexed by the enum's value, as row does for sections: nowPlaying is 3 and reads the fourth row.
std::string_view toString(SettingsCategory category) { return kCategories[static_cast<std::size_t>(category)].raw; }

std::optional<SettingsCategory> settingsCategoryFromString(std::string_view raw) {
  for (const auto& c : kCategories)
    if (c.raw == raw) return c.category;
  return std::nullopt;
}

std::string_view title(SettingsCategory category) { return kCategories[static_cast<std::size_t>(category)].title; }
std::string_view subtitle(SettingsCategory category) {
  return kCategories[static_cast<std::size_t>(category)].subtitle;
}

}  // namespace halvo
