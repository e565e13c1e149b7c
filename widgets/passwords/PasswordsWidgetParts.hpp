#pragma once
// The small pieces the passwords widget is built from: its pill and link buttons, the
// placeholder rows of an empty large widget, a site's mark, a login row that copies its
// password or code, a login's live code, the Fill in pill, the Touch ID button and the
// Watch chip. Each holds no state beyond its hover flag; a click is one call on the model.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "ui/View.hpp"

namespace halvo {

// The widget's shared colours.
namespace PasswordsWidgetInk {
inline constexpr PaletteColor white = Palette::ink;
inline constexpr PaletteColor secondary = Palette::inkSecondary;
inline constexpr PaletteColor tertiary = Palette::inkTertiary;
inline constexpr PaletteColor green = Palette::green;
inline constexpr PaletteColor copiedFill = Palette::green12;
inline constexpr PaletteColor lightGreen = Palette::mintGreen;
inline constexpr PaletteColor amber = Palette::orangeLight;
inline constexpr PaletteColor orange = Palette::orange;
inline constexpr PaletteColor softRed = Palette::salmon;
inline constexpr PaletteColor red = Palette::red;
inline constexpr PaletteColor pin = Palette::orange;
inline PaletteColor whiteAt(double alpha) { return {1, 1, 1, alpha}; }
}  // namespace PasswordsWidgetInk

// What a click on a login row copies.
enum class PasswordsWidgetAct { password, code };

// The design kit's short ease (0.15 s) the rows' fills change with.
ui::Animation passwordsQuickEase();

// A capsule button with an optional glyph and a one-line title.
struct PasswordsWidgetPill {
  enum class Kind { primary, secondary, done };
  struct Colors {
    PaletteColor fill, ink;
    bool operator==(const Colors&) const = default;
  };
  std::string title;
  std::optional<Glyph> glyph;
  double height = 24;
  double fontSize = 11.5;  // the glyph's box is one point larger
  double padding = 10;
  Kind kind = Kind::secondary;
  bool fills = false;  // stretches to the width offered, else hugs its content
  std::function<void()> action;

  static Colors colors(Kind kind, bool hovering, LookStyle::Kind look);
  ui::View body(ui::Ctx& ctx) const;
};

// A bare text button that brightens under the pointer ("Lock").
struct PasswordsWidgetLink {
  std::string title;
  std::function<void()> action;
  static PaletteColor ink(bool hovering);
  ui::View body(ui::Ctx& ctx) const;
};

// Three dim rows (a rounded square and two bars each) standing for logins not yet there.
struct PasswordsWidgetGhost {
  // Each row's upper and lower bar, as fractions of the width the bars have.
  static const std::array<std::pair<double, double>, 3>& bars();
  static PaletteColor tone(LookStyle::Kind look);
  ui::View body(ui::Ctx& ctx) const;
};

// A site's mark: drawn exactly as the mark of a code of the same name.
struct PasswordsSiteMark {
  std::string title;
  double size = 26;
  ui::View body(ui::Ctx& ctx) const;
};

// One login as a row: its mark, title (with a pin when asked), a second line and what
// stands on its right; a click copies the password or the code, and the second line then
// says so in green with when the clipboard clears.
struct PasswordsWidgetRow {
  PasswordsLoginSummary login;
  std::shared_ptr<PasswordsWidgetModel> model;
  std::string title;
  std::string line;
  PasswordsWidgetAct act = PasswordsWidgetAct::password;
  bool editing = false;
  bool showsPin = false;
  ui::View right;

  static PaletteColor hoverFill(LookStyle::Kind look);
  // The green words for the clipboard's clearing choice.
  static std::string copiedText(CodesSecretPasteboard::ClearAfter choice);
  ui::View body(ui::Ctx& ctx) const;
};

// A login's live code, grouped and rolling as it changes, or "••• •••" while locked or
// without one; a button copying it when `copies`.
struct PasswordsWidgetCode {
  PasswordsLoginSummary login;
  std::shared_ptr<PasswordsWidgetModel> model;
  bool locked = false;
  double size = 17;
  double maskedSize = 15;
  bool copies = false;

  static constexpr std::string_view masked = "\u2022\u2022\u2022 \u2022\u2022\u2022";
  // The code as shown: two groups for six characters or more, joined by a no-break space.
  static std::string shown(const std::string& code);
  static PaletteColor hoverFill(LookStyle::Kind look);
  ui::View body(ui::Ctx& ctx) const;
};

// "Fill in" beside a login of the page in front; "Filled in" with a check while the model
// says it just filled this login.
struct PasswordsFillButton {
  PasswordsLoginSummary login;
  std::shared_ptr<PasswordsWidgetModel> model;
  bool primary = false;
  double height = 25;
  bool fills = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The Touch ID icon button; a click runs the caller's action.
struct PasswordsTouchIDButton {
  std::function<void()> action;
  static PaletteColor ink(bool hovering);
  ui::View body(ui::Ctx& ctx) const;
};

// An amber capsule: a warning shield and "<count> to fix"; a click runs the caller's action.
struct PasswordsWatchChip {
  static constexpr ChipStyle style{18, 6, 7, std::nullopt};
  std::int64_t count = 0;
  std::function<void()> action;
  static double fillAlpha(LookStyle::Kind look, bool hovering);
  ui::View body(ui::Ctx& ctx) const;
};

// Starts one of the model's actions from a click, keeping the model alive while it runs.
void passwordsWidgetStart(const std::weak_ptr<PasswordsWidgetModel>& model,
                          std::function<platform::Task<void>(PasswordsWidgetModel&)> action);
// The widget's own Touch ID ask: unlock for the widget with the verb "show".
void passwordsWidgetAskUnlock(const std::weak_ptr<PasswordsWidgetModel>& model);

}  // namespace halvo
