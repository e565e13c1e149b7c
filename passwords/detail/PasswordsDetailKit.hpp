#pragma once
// What a login's detail panes are built from: the rounded group and its rows with their
// copy feedback in place, the round icon button and the text link; the strength meter,
// the hidden-password dots and the characters coloured by class; the conflict note and
// the pill that says where the password in use came from; and the boxed question or
// confirmation with its buttons. Values built by the panes; main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codes/parts/CodesParts.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct PasswordsDetailGroup {
  std::vector<ui::View> content;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailRow {
  static constexpr double labelWidth = 96;  // points
  std::string label;
  HalvoType labelType;
  bool copied = false;
  std::string copiedWords;
  double minHeight = 44;  // points
  std::optional<LookColor> ground;
  bool ruled = false;
  ui::View value;
  std::vector<ui::View> actions;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailIconButton {
  Glyph glyph = Glyph::copy;
  std::string label;
  bool done = false;
  bool enabled = true;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The codes screen's link, as the detail panes show it.
using PasswordsDetailLink = CodesLink;

struct PasswordsDetailStrength {
  int score = 0;
  bool word = false;
  // The level's word of a score clamped to 0...4, and how many segments it lights (1...4).
  static std::string_view levelWord(int score);
  static int litCount(int score);
  static PaletteColor litColor(int score);
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailDots {
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailInlineChars {
  std::string password;
  double size = 13.5;  // points
  // Each user-perceived character as shown (a lone space as the open-box sign) with the
  // class colour of its first code point: a letter keeps its marks, an emoji its joiners.
  static std::vector<std::pair<std::string, PaletteColor>> runs(const std::string& password);
  // Each user-perceived character unchanged, a space too, with the class colour of its
  // first code point: the editor's coloured password.
  static std::vector<std::pair<std::string, PaletteColor>> characterRuns(const std::string& password);
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsConflictNote {
  std::shared_ptr<PasswordsDetailState> state;
  PasswordsDetailConflict conflict;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailFromPill {
  static constexpr ChipStyle style{20, 8, 8, std::nullopt};
  bool mine = false;
  PasswordsDetailConflict conflict;
  PasswordsCalendar calendar = PasswordsCalendar::current();
  // "this Mac's, 9:05", or the other device's whole name and its time.
  static std::string text(bool mine, const PasswordsDetailConflict& conflict, const PasswordsCalendar& calendar);
  ui::View body(ui::Ctx& ctx) const;
};

// The top line of a detail pane: the login's mark, its name over a caller's line, and the
// caller's views at the trailing end, in a large and a small size.
struct PasswordsDetailHeader {
  struct Size {
    double spacing;   // points between mark, title block and right views
    double mark;      // points
    HalvoType name;
  };
  static Size sizeOf(bool small);

  std::string name;
  std::optional<int> mark;
  bool small = false;
  ui::View sub;
  ui::View right;
  ui::View body(ui::Ctx& ctx) const;
};

// One statement about a login, its glyph in a fixed leading column: level with the text's
// first line, or centred on the whole text. The text wraps; it is never cut.
struct PasswordsDetailTruth {
  Glyph glyph = Glyph::lock;
  std::string text;
  double column = 16;   // points
  double spacing = 8;   // points
  PaletteColor glyphInk = Palette::inkTertiary;
  bool centred = false;
  // The glyph's centre sits this far above the first line's baseline.
  static constexpr double glyphAboveBaseline = 4;  // points
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsDetailConfirm {
  std::string title;
  bool done = false;
  std::string sentence;
  std::vector<ui::View> acts;
  bool red = false;  // a question whose answer loses something: red ground and rim
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
