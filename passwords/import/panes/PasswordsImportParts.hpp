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
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/import/PasswordsImportScreen.hpp"
#include "passwords/import/PasswordsImportWords.hpp"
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
inline constexpr PaletteColor groupFill{1, 1, 1, 0.035};
inline constexpr PaletteColor groupEdge{1, 1, 1, 0.07};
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

// A failure with its glyph on a tinted tile and up to two buttons under it.
struct PasswordsImportFailLine {
  enum class Tone { warning, stop };
  struct Action {
    std::string title;
    bool primary = false;
    std::function<void()> run;
  };
  std::string sentence;
  std::optional<std::string> detail;
  Glyph glyph = Glyph::warning;
  Tone tone = Tone::warning;
  std::optional<Action> action;
  std::optional<Action> also;
  bool busy = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
