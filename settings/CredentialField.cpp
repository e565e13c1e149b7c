/*
 * Draws a caption, an entry and a trailing mark, and passes the typed text to `commit`. Return, a
 * loss of focus with unsaved text and the Save pill share one `store` closure, which moves `saved`
 * up to the text only when no refusal comes back. Comparing those two states picks the trailing
 * mark, and a refusal adds a line under the row.
 */
#include "settings/CredentialField.hpp"

#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo {

using namespace ui;

View CredentialField::body(Ctx& ctx) const {
  auto text = ctx.state("text", initial);
  auto saved = ctx.state("saved", initial);
  auto focused = ctx.state("focused", false);
  auto problem = ctx.state("problem", std::optional<std::string>());
  const bool reduce = ctx.env(env::reduceMotion);
  // Copied because the handlers below run after body has returned and must not reach back into
  // this struct.
  auto commitFn = commit;
  // One store: "Saved" only once the value is stored; a refusal keeps the text and says why.
  auto store = [text, saved, problem, commitFn] {
    // Read once, so the text given to commit is exactly the text then marked as stored.
    const std::string value = text.get();
    auto failure = commitFn ? commitFn(value) : std::nullopt;
    problem.set(failure);
    if (!failure) saved.set(value);
  };
  TextFieldOptions options;
  options.secure = secure;
  options.caretColor = panellook::amber;
  options.placeholderColor = Palette::wash30;
  View entry = TextField(text.binding(), placeholder, options)
                   .font(Font::system(11, Font::regular, Font::Design::mono))
                   .foregroundColor(panellook::primary)
                   .focused(focused.binding())
                   .onSubmit(store)
                   .onChange<bool>(focused.get(), [text, saved, store](const bool&, const bool& now) {
                     // After Return has stored "abc", text and saved match and leaving the field
                     // commits nothing more. After a refusal they still differ, so leaving tries
                     // again.
                     if (!now && text.get() != saved.get()) store();
                   })
                   .accessibilityLabel(label);
  View trailing;
  // Clearing a stored "abc" shows the pill, since "" differs from it; once "" is stored the mark
  // goes away.
  switch (mark(text.get(), saved.get())) {
    case Mark::save:
      trailing = View(AmberPill{"Save", std::nullopt, std::string("Stores this in your Keychain"), false, [store, focused] {
                                  // Storing comes first: after a success the focus handler finds
                                  // nothing left to commit.
                                  store();
                                  focused.set(false);
                                }});
      break;
    case Mark::saved:
      trailing = HStack(VAlign::center, 3,
                        {View(LucideIcon{{"M20 6L9 17l-5-5"}, 10, 2.5}),
                         Text("Saved").font(Font::system(10.5, Font::semibold))})
                     .foregroundColor(panellook::success);
      break;
    case Mark::none: break;
  }
  const Shape ground = Shape::roundedRect(9);
  View row = HStack(VAlign::center, 10,
                    {plainText(label, 11, Font::medium, panellook::primary)
                         .lineLimit(1)
                         .frame(FrameSpec().minWidth(74).maxWidth(74).alignment(Alignment::leading())),
                     entry.frame(FrameSpec().maxWidth(infinity)), trailing})
                 .padding(Edge::horizontal, 11)
                 .frame(std::nullopt, 32)
                 .background(View(ground.fill(Palette::wash05)))
                 .overlay(View(ground.strokeBorder(Palette::wash085, 1)))
                 .overlay(View(ground.strokeBorder(focused.get() ? panellook::amber.opacity(0.55) : Color(Palette::clear), 1)))
                 .animation(panellook::stateChange(reduce), text.get() != saved.get())
                 .animation(panellook::stateChange(reduce), focused.get());
  // The sentence stays while the user types, until a later store succeeds or gives another reason.
  if (!problem.get()) return row;
  return VStack(HAlign::leading, 4, {row, View(SettingsProblemLine{*problem.get(), std::nullopt})});
}

}  // namespace halvo
