#pragma once
// The small views the import pages are built from: the look's colours, source tiles, export
// steps, the drawn export file, the file head, action groups, password dots, chips, the
// foot, the pile of site marks and the card of a near repeat.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/import/PasswordsImportScreen.hpp"
#include "passwords/import/PasswordsImportWords.hpp"
#include "passwords/import/panes/PasswordsImportStages.hpp"
#include "ui/Views.hpp"

namespace halvo {

class PasswordsImportScreenModel;

// The import pages' own colours, per look where the look changes them.
namespace ImportLook {
inline constexpr LookColor tile{{1, 1, 1, 0.07}, {1, 1, 1, 0.10}, {1, 1, 1, 0.10}};
inline constexpr LookColor tileHover{{1, 1, 1, 0.11}, {1, 1, 1, 0.16}, {1, 1, 1, 0.16}};
inline constexpr LookColor chip{{1, 1, 1, 0.07}, {1, 1, 1, 0.075}, {1, 1, 1, 0.075}};
inline constexpr LookColor menuChip{{1, 1, 1, 0.11}, {1, 1, 1, 0.075}, {1, 1, 1, 0.075}};
inline constexpr LookColor shade{{0, 0, 0, 0.24}, {0, 0, 0, 0.20}, {0, 0, 0, 0.20}};
inline constexpr LookColor greenTint{{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.08},
                                     {48 / 255.0, 209 / 255.0, 88 / 255.0, 0.14},
                                     {48 / 255.0, 209 / 255.0, 88 / 255.0, 0.14}};
inline constexpr LookColor hairline{{1, 1, 1, 0.08}, {1, 1, 1, 0.14}, {1, 1, 1, 0.14}};
inline constexpr LookColor well{{1, 1, 1, 0.025}, {1, 1, 1, 0.05}, {1, 1, 1, 0.05}};
inline constexpr LookColor wellEdge{{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.26}, {1, 1, 1, 0.36}, {1, 1, 1, 0.36}};
inline constexpr LookColor wellHot{{1, 1, 1, 0.08}, {1, 1, 1, 0.14}, {1, 1, 1, 0.14}};
inline constexpr PaletteColor groupFill = Palette::wash035;
inline constexpr PaletteColor groupEdge = Palette::hairline;
// The green label band of the drawn export file: the palette's green 38 % toward black.
inline constexpr PaletteColor docGreen{48 / 255.0 * 0.62, 209 / 255.0 * 0.62, 88 / 255.0 * 0.62, 1};
}  // namespace ImportLook

// Follow-up rows on one rounded panel, a hairline between rows.
struct PasswordsImportGroup {
  struct Row {
    std::string id, title, line, action;
    std::function<void()> run;
  };
  std::vector<Row> rows;
  ui::View body(ui::Ctx& ctx) const;
};

// A password's length as bullets, never the password.
struct PasswordsImportDots {
  std::int64_t count = 0;
  static std::string bullets(std::int64_t count);
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsImportChip {
  static constexpr ChipStyle style{24, 10, 10, 8};
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

// A hint sentence that gives way to the pane's buttons on its right.
ui::View passwordsImportFoot(const std::string& hint, std::vector<ui::View> buttons);

// Overlapping site marks of the logins that were already in.
struct PasswordsImportMarkPile {
  std::vector<std::string> titles;
  static PaletteColor ring(LookStyle::Kind look);
  ui::View body(ui::Ctx& ctx) const;
};

// One near repeat: both passwords by length and age, and the choice between them.
struct PasswordsImportNearCard {
  std::shared_ptr<PasswordsImportScreenModel> model;
  PasswordsImportScreenNear near;
  ui::View body(ui::Ctx& ctx) const;
};

// The source app's key (or table) on its own colour.
struct PasswordsImportAppMark {
  PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;
  static PaletteColor color(PasswordsImportScreenSource source);
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsImportTile {
  PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;
  std::function<void()> action;
  static std::string name(PasswordsImportScreenSource source);
  static std::string line(PasswordsImportScreenSource source);
  ui::View body(ui::Ctx& ctx) const;
};

// One reassuring sentence behind a lock.
struct PasswordsImportTruth {
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

// A menu path inside an export step, as a chip.
struct PasswordsImportMenuChip {
  static constexpr ChipStyle style{20, 7, 7, 6};
  std::string path;
  ui::View body(ui::Ctx& ctx) const;
};

// The numbered export steps.
struct PasswordsImportSteps {
  std::vector<PasswordsImportScreenStep> steps;
  ui::View body(ui::Ctx& ctx) const;
};

// A drawn CSV page, kept at its 4:5 shape and centred in any frame.
struct PasswordsImportDocIcon {
  double width = 30, height = 38;
  // The page's scale and offsets inside the frame.
  struct Fit {
    double scale, x, y;
  };
  static Fit fit(double width, double height);
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsImportFileChip {
  static constexpr ChipStyle style{22, 9, 9, std::nullopt};
  Glyph glyph = Glyph::lock;
  double stroke = 2.2;
  std::string text;
  // The glyph's weight a stroke width stands for.
  static int weight(double stroke);
  ui::View body(ui::Ctx& ctx) const;
};

// The chosen file: its page, name and line, and a chip on the right.
struct PasswordsImportFileHead {
  std::string name, line;
  ui::View chip;
  ui::View body(ui::Ctx& ctx) const;
};

// A green disc with a check, ahead of an answer.
ui::View passwordsImportDoneMark();

// What a run brought: the done mark, a title over a line, and what the pane puts after.
struct PasswordsImportAnswer {
  std::string title, line;
  bool hero = false;
  ui::View trailing;
  ui::View body(ui::Ctx& ctx) const;
};

// The drop well: what to drop, that it is read here, and the open panel; lit while a file
// hovers over the pane it sits in.
struct PasswordsImportWell {
  std::string title;
  bool hot = false;
  std::function<void()> choose;
  ui::View body(ui::Ctx& ctx) const;
};

// ---- a run's stages ----

struct PasswordsImportStageMark {
  PasswordsImportScreenStage::Status status = PasswordsImportScreenStage::Status::todo;
  ui::View body(ui::Ctx& ctx) const;
};

// A thin progress bar under a stage row, its fill starting where the titles start.
struct PasswordsImportBar {
  double fraction = 0;
  // "42 percent", not clamped.
  static std::string label(double fraction);
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsImportStageList {
  std::vector<PasswordsImportScreenStage> stages;
  ui::View body(ui::Ctx& ctx) const;
};

// The stage list under a hairline, as the run and limit pages show it.
struct PasswordsImportRunBlock {
  std::vector<PasswordsImportScreenStage> stages;
  ui::View body(ui::Ctx& ctx) const;
};

// A rounded panel with a title, a line and the caller's buttons at its right.
struct PasswordsImportConfirm {
  enum class Tone { warn, ok };
  Tone tone = Tone::ok;
  std::string title;
  bool checked = false;
  std::string line;
  std::vector<ui::View> actions;
  ui::View body(ui::Ctx& ctx) const;
};

// A failure with its glyph on a tinted tile and up to two buttons under it.
struct PasswordsImportFailLine {
  enum class Tone { warning, stop };
  // The second sentence, in runs when some words stand apart.
  struct Detail {
    Detail(std::string words) : runs{ui::TextSpan(std::move(words))} {}  // NOLINT: a plain sentence is a detail
    Detail(const char* words) : runs{ui::TextSpan(std::string(words))} {}  // NOLINT
    explicit Detail(std::vector<ui::TextSpan> parts) : runs(std::move(parts)) {}
    std::vector<ui::TextSpan> runs;
    std::string string() const;
  };
  struct Action {
    std::string title;
    bool primary = false;
    std::function<void()> run;
  };
  std::string sentence;
  std::optional<Detail> detail;
  Glyph glyph = Glyph::warning;
  Tone tone = Tone::warning;
  std::optional<Action> action;
  std::optional<Action> also;
  bool busy = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
