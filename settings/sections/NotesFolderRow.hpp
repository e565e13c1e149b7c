#pragma once
// The notes section's folder row: where the Markdown copies of the notes go, chosen in the
// desktop's folder chooser, with a detail that follows the Markdown switch above it.
#include <memory>
#include <string>

#include "settings/sections/SettingsServices.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct NotesFolderRow {
  std::shared_ptr<SettingsStore> store;
  SettingsActions* actions = nullptr;
  std::string home;  // the user's home folder, written "~"
  // What it shows, read by the pane on each change of the store.
  bool markdownOn = false;
  std::string folder;
  std::shared_ptr<NotesMirrorState> mirror;  // none: no status under the row
  bool operator==(const NotesFolderRow& o) const {
    return store == o.store && actions == o.actions && home == o.home && markdownOn == o.markdownOn &&
           folder == o.folder && mirror == o.mirror;
  }
  ui::View body(ui::Ctx& ctx) const;

  static std::string detail(bool markdownOn, bool folderChosen);
  // The folder as the row shows it: "~" for the home folder, "~/…" inside it, else in full.
  static std::string displayPath(const std::string& folder, const std::string& home);
  // "Choose…": the chooser opens at the current folder; a different folder is stored as the
  // store's own write and the notes are written there at once. A cancel, or the same folder
  // again, changes nothing.
  static void chooseFolder(const std::shared_ptr<SettingsStore>& store, SettingsActions& actions);
};

}  // namespace halvo
