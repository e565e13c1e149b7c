/*
 * Holds the controls of a settings page that act: a text field, a button that asks twice and a
 * problem line with an optional fix. The field writes its binding as one types and uses the edited
 * flag to know whether a commit is still owed when it goes away. The button keeps its armed state
 * itself and runs the action only on a press while armed.
 */
#include "kit/controls/SettingsControls.hpp"

#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr Color placeholderInk{0.922, 0.922, 0.961, 0.38};
}  // namespace

View SettingsField::body(Ctx& ctx) const {
  auto focused = ctx.state("focused", false);
  auto edited = ctx.state("edited", false);
  auto submit = onSubmit;
  auto commit = onCommit;
  TextFieldOptions options;
  options.secure = secure;
  options.placeholderColor = placeholderInk;
  const std::string current = text.get();
  return TextField(text, placeholder, options)
      .font(HalvoType::settingsField.font())
      .foregroundColor(Palette::windowInk)
      .accessibilityLabel(placeholder)
      .focused(focused.binding())
      .onSubmit([submit, commit, edited] {
        // Submit runs before commit, and the flag is cleared before commit so that a field removed
        // by it does not commit again.
        if (submit) submit();
        edited.set(false);
        if (commit) commit();
      })
      // Escape lets go of the keyboard; losing focus commits.
      .onKeyPress([focused](const KeyEvent& e) {
        // False leaves the key unhandled, so Escape in a field without focus can still serve
        // something else.
        if (e.key != Key::escape || !focused.get()) return false;
        focused.set(false);
        return true;
      })
      .padding(Edge::horizontal, 10)
      .frame(width, 26)
      .background(Shape::roundedRect(7).fill(Palette::fillSoft))
      .overlay(Shape::roundedRect(7).strokeBorder(focused.get() ? Color(Palette::blue) : Color(Palette::clear), 1))
      .onChange<std::string>(current, [focused, edited](const std::string&, const std::string&) {
        // Only a change made while focused counts as an edit; a value written from elsewhere owes
        // no commit.
        if (focused.get()) edited.set(true);
      })
      .onChange<bool>(focused.get(), [commit, edited](const bool&, const bool& now) {
        if (now) return;
        // Losing focus commits even when nothing was typed, so the callback must bear being called
        // with an unchanged text.
        edited.set(false);
        if (commit) commit();
      })
      .onDisappear([commit, edited] {
        // A field removed in the middle of typing commits here what is still owed.
        if (!edited.get()) return;
        edited.set(false);
        if (commit) commit();
      });
}

View TwoStepButton::body(Ctx& ctx) const {
  auto armed = ctx.state("armed", false);
  auto arming = ctx.state("arming", 0);  // a fresh window for every first press
  auto run = action;
  HalvoButton b;
  b.title = armed.get() ? confirmTitle : title;
  b.kind = HalvoButton::Kind::destructive();
  b.size = HalvoButton::Size::small;
  b.action = [armed, arming, run] {
    // The first press only arms and raises the counter; a second one while armed disarms first and
    // then runs the action.
    if (!armed.get()) {
      armed.set(true);
      arming.set(arming.get() + 1);
      return;
    }
    armed.set(false);
    if (run) run();
  };
  const bool isArmed = armed.get();
  // The pair keys the timer: a first press gives (1, true), running out (1, false), the next press
  // (2, true), so each arming gets its full time.
  return View(std::move(b)).task(std::pair<int, bool>(arming.get(), isArmed), [armed, isArmed](TaskScope& t) {
    if (isArmed) t.after(armedFor, [armed] { armed.set(false); });
  });
}

View SettingsProblemLine::body(Ctx&) const {
  // The sentence wraps in height while the fix button keeps its own size.
  std::vector<View> parts{halvoType(Text(sentence), HalvoType::settingsProblem).fixedSize(false, true).layoutPriority(1)};
  if (fix) {
    HalvoButton b;
    b.title = fix->title;
    b.kind = HalvoButton::Kind::secondary();
    b.size = HalvoButton::Size::small;
    b.action = fix->perform;
    parts.push_back(View(std::move(b)).fixedSize());
  }
  return HStack(VAlign::firstTextBaseline, 10, std::move(parts)).padding(Edge::horizontal, 14).padding(Edge::bottom, 10);
}

}  // namespace halvo
