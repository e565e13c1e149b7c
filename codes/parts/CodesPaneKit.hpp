#pragma once
// The small views the codes flows' panes are built from: the hero at the top of a pane,
// the icon fact lines, the stage rows of a step list, the short note with a bold lead,
// the check box with its title and the recovery key block. Plain values: they own no
// model and no state; the panes bind their inputs. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesVault.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodesHeroLeft {
  enum class Mark { plain, ok, key };
  Glyph glyph = Glyph::key;
  Mark mark = Mark::plain;
  std::string title;
  std::optional<std::string> sentence;
  // The badge's glyph box: 24 for `ok`, 22 otherwise.
  static double glyphBox(Mark mark) { return mark == Mark::ok ? 24 : 22; }
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSumLines {
  struct Line {
    Glyph glyph = Glyph::check;
    double stroke = 2;
    PaletteColor ink = Palette::inkSecondary;
    std::string text;
  };
  std::vector<Line> lines;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesStage {
  // fail: a red disc with a cross; wait: an orange ring with a pause sign; skipped: a
  // faint ring with a minus.
  enum class Status { done, now, next, fail, wait, skipped };
  std::string title;
  Status status = Status::next;
  std::optional<std::string> detail;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesTruth {
  std::string lead, rest;
  // The lead, one space, the rest.
  static std::string joined(const std::string& lead, const std::string& rest) { return lead + " " + rest; }
  ui::View body(ui::Ctx& ctx) const;
};

// The 18 × 18 box alone.
struct CodesBox {
  bool isOn = false;
  ui::View body(ui::Ctx& ctx) const;
};

// A box and its title, for a confirmation the person must tick: the whole row flips it.
struct CodesCheck {
  std::string title;
  ui::Binding<bool> isOn;
  ui::View body(ui::Ctx& ctx) const;
};

// One choice among two or three, laid side by side by the pane; lighter under the
// pointer or when chosen, with a ring when chosen.
struct CodesTile {
  std::string title, detail;
  std::optional<Glyph> glyph;
  bool chosen = false;
  std::function<void()> action;
  // The tile's fill: white at 11 % hovered or chosen, 7 % otherwise.
  static double fillOpacity(bool hovering, bool chosen) { return hovering || chosen ? 0.11 : 0.07; }
  ui::View body(ui::Ctx& ctx) const;
};

// A small segmented picker over integer values (enumerations pass their values).
struct CodesSegments {
  std::vector<std::pair<int, std::string>> options;
  ui::Binding<int> selection;
  ui::View body(ui::Ctx& ctx) const;
};

// Progress under a stage row: the fraction clamped to 0...1.
struct CodesBar {
  double fraction = 0;
  static double clamped(double f) { return f < 0 ? 0 : f > 1 ? 1 : f; }
  ui::View body(ui::Ctx& ctx) const;
};

// The small green success mark beside finished lines.
struct CodesDoneMark {
  ui::View body(ui::Ctx& ctx) const;
};

// A recovery key as a row of four-character cells; `small` is the compact look.
struct CodesKeyGroups {
  CodesRecoveryKey key;
  bool small = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
