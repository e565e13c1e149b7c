/*
 * Shows where the notes' Markdown copies go and stores a new choice. `body` words the fields it
 * was given through `detail` and `displayPath`, while its button runs `chooseFolder`, which reads
 * the current folder from the store itself.
 */
#include "settings/sections/NotesFolderRow.hpp"

#include <filesystem>

#include "settings/sections/NotesMirrorStatus.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Settings.hpp"

namespace halvo {

using namespace ui;

namespace {
// Works on the text alone, so the folder need not exist and links are not resolved: "/a/./b/"
// becomes "/a/b". A lone "/" is kept.
std::string standardised(const std::string& path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}
}  // namespace

std::string NotesFolderRow::detail(bool markdownOn, bool folderChosen) {
  if (markdownOn)
    return folderChosen ? "Plain Markdown files, yours to keep"
                        : "Choose a folder, and every note is saved there as a Markdown file";
  return folderChosen ? "Nothing is saved here while Markdown files are off"
                      : "Turn on Markdown files above, then choose a folder";
}

std::string NotesFolderRow::displayPath(const std::string& folder, const std::string& home) {
  const std::string path = standardised(folder);
  const std::string base = home.empty() ? std::string() : standardised(home);
  if (base.empty()) return path;
  if (path == base) return "~";  // the home itself, "/" too
  if (base == "/") return path;
  // The added slash keeps "/home/media" from counting as inside "/home/me".
  if (!path.starts_with(base + "/")) return path;
  // Appended rather than added: g++ 12 at -O3 warns falsely of an overlap in "~" + rest.
  std::string shown = "~";
  // With home "/home/me", the first 8 characters of "/home/me/Notes" are skipped, giving
  // "~/Notes".
  shown.append(path, base.size(), std::string::npos);
  return shown;
}

void NotesFolderRow::chooseFolder(const std::shared_ptr<SettingsStore>& store, SettingsActions& actions) {
  if (!store || !actions.chooseFolder) return;
  const std::string current = store->wrapped(Settings::notesMirrorFolder);
  // Copied out, as the answer may come after the `actions` reference has ended.
  auto mirror = actions.mirrorNotesNow;
  // Held weakly, so an open chooser does not keep the store alive; an answer after it is gone is
  // dropped.
  std::weak_ptr<SettingsStore> weak = store;
  actions.chooseFolder(current, [weak, current, mirror](std::optional<std::string> chosen) {
    auto st = weak.lock();
    if (!st || !chosen || chosen->empty()) return;
    const std::string folder = standardised(*chosen);
    if (folder == current) return;
    st->setWrapped(Settings::notesMirrorFolder, folder);
    // Runs after the folder is stored, so the mirror can find the new one.
    if (mirror) mirror();
  });
}

View NotesFolderRow::body(Ctx&) const {
  const auto& e = SettingsEntry::entry(SettingsEntryID::notesFolder);
  auto st = store;
  auto* a = actions;
  HalvoButton choose;
  choose.title = "Choose\u2026";
  choose.action = [st, a] {
    if (a) chooseFolder(st, *a);
  };
  View value = View(SettingsValue{folder.empty() ? std::string("Not chosen") : displayPath(folder, home)});
  if (!folder.empty()) value = value.help(folder);
  View trailing = HStack(VAlign::center, 10, {value, View(choose).fixedSize()});
  View row = View(SettingsRow{e.title, detail(markdownOn, !folder.empty()), std::nullopt, std::move(trailing)});
  if (!mirror || !markdownOn || folder.empty()) return row;
  return VStack(HAlign::leading, 0, {row, View(NotesMirrorStatus{mirror})});
}

}  // namespace halvo
