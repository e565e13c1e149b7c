#pragma once
// The panes of importing codes from another authenticator and of exporting them: where
// the codes are now, a backup's password, the review of what a file holds, the stages
// while codes are added and the summary; the export's format and password and its
// summary. The panes keep no feature state beyond what is typed and ticked: each button
// is one model call. Main thread only.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codes/CodesModel.hpp"
#include "codes/parts/CodesPaneKit.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The pane for the import step of the model's route; nothing for any other route.
struct CodesImportPanes {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesImportChoose {
  std::shared_ptr<CodesModel> model;
  struct Tile {
    std::string title, detail;
    bool operator==(const Tile&) const = default;
  };
  // The four sources, in reading order (two rows of two).
  static const std::vector<Tile>& tiles();
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesImportPassword {
  std::shared_ptr<CodesModel> model;
  std::filesystem::path url;
  CodesFailure::Backup backup = CodesFailure::Backup::halvo;
  bool wrong = false;
  // The file's name as UTF-8, whatever bytes the path holds (invalid ones replaced).
  static std::string fileName(const std::filesystem::path& file);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesImportReview {
  using Entry = CodesImportPreview::Entry;
  std::shared_ptr<CodesModel> model;
  CodesImportPreview preview;

  // The strip never shows more marks than this.
  static constexpr std::size_t markLimit = 18;
  static constexpr double markSpacing = 5;  // points between the strip's 26-point marks
  static constexpr double listCap = 236;  // points: the open list's height at most

  static bool choosable(const Entry& entry);
  // What is ticked when the pane shows a preview: every choosable entry.
  static std::set<std::string> initiallyChosen(const CodesImportPreview& preview);
  static std::vector<CodesSumLines::Line> noteLines(const std::vector<Entry>& entries);
  struct Tag {
    std::string label;
    PaletteColor ink, fill;
  };
  static Tag tag(const Entry::Status& status);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesImportProgressPane {
  CodesImportProgress stage;
  // The four stage rows.
  static std::vector<CodesStage> rows(const CodesImportProgress& stage);
  // The bar's fraction while codes are being added; none: no bar.
  static std::optional<double> bar(const CodesImportProgress& stage);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesImportDone {
  std::shared_ptr<CodesModel> model;
  CodesImportOutcome outcome;
  std::optional<std::filesystem::path> file;
  CodesImportPreview::Origin origin = CodesImportPreview::Origin::links;
  std::vector<std::string> differentKey;
  // "1 code added", "<n> codes added".
  static std::string title(std::int64_t added);
  ui::View body(ui::Ctx& ctx) const;
};

// The export's choose and done panes for the model's export route; nothing otherwise.
struct CodesExportPanes {
  std::shared_ptr<CodesModel> model;
  // Why Export… is held for a backup password, or none.
  static std::optional<std::string> passwordMessage(const std::string& password, const std::string& again);
  // "Exported 1 code.", "Exported 12 codes."
  static std::string doneTitle(std::int64_t count);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
