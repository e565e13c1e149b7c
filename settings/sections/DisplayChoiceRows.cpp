/*
 * Turns the saved display choice and the screens connected now into a list of cards, and writes a
 * clicked card's choice back. `ConnectedDisplaysModel` holds the screens and reads them again
 * whenever the watcher calls; `cards` is a pure function of choice and screens; `body` draws its
 * result and gives each card its action. A click only sets the selection binding, and the
 * highlighted card follows from the next call of `cards`.
 */
#include "settings/sections/DisplayChoiceRows.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo {

using namespace ui;

// Either function may be empty: without `read` the list stays empty, without `watch` it keeps the
// first reading. The callback holds a bare `this`, so the subscription must not outlive the model;
// `observer_` is declared last and is therefore destroyed first.
ConnectedDisplaysModel::ConnectedDisplaysModel(std::function<std::vector<DisplayInfo>()> read,
                                               const WatchDisplays& watch)
    : read_(std::move(read)) {
  displays.set(read_ ? read_() : std::vector<DisplayInfo>{});
  if (watch) observer_ = watch([this] { displays.set(read_ ? read_() : std::vector<DisplayInfo>{}); });
}

std::vector<DisplayChoiceRows::Card> DisplayChoiceRows::cards(const DisplayChoice& selection,
                                                              const std::vector<DisplayInfo>& connected) {
  // Changes only the built-in card's caption; the card is offered even when no built-in screen is
  // connected, as on a Mac with its lid closed.
  bool builtInConnected = false;
  for (const auto& d : connected) builtInConnected = builtInConnected || d.isBuiltIn;
  const bool all = std::holds_alternative<DisplayChoice::AllDisplays>(selection.value);
  const bool builtIn = std::holds_alternative<DisplayChoice::BuiltIn>(selection.value);
  std::vector<Card> out{
      {"all", "All displays", "A notch on every screen you connect", all, DisplayChoice::allDisplays()},
      {"builtIn", "Built-in display only",
       builtInConnected ? "Only the Mac's own screen"
                        : "This Mac has no built-in screen right now, so Halvo uses the main display",
       builtIn, DisplayChoice::builtIn()}};
  // Names are counted over every screen, the built-in one included.
  const auto names = DisplayInfo::labels(connected);
  bool matchedOne = false;
  for (std::size_t i = 0; i < connected.size(); ++i) {
    // Asked before the built-in screen is skipped. That screen already has a card, but a specific
    // choice that names it is still connected and must not produce the unplugged card below.
    const bool chosen = selection.isChosen(connected[i], connected);
    matchedOne = matchedOne || chosen;
    if (connected[i].isBuiltIn) continue;
    out.push_back({"screen:" + connected[i].id(), names[i], connected[i].positionText(connected), chosen,
                   DisplayChoice::specific(connected[i].uuid, connected[i].name)});
  }
  // Only a choice of one specific screen can be unplugged. With "Studio" chosen and away, its card
  // stays selected and names the first screen that `resolve` falls back to, or says that there is
  // none.
  if (const auto* s = std::get_if<DisplayChoice::Specific>(&selection.value); s && !matchedOne) {
    const auto fallback = selection.resolve(connected).displays;
    // No choice to pick: this card is already the selection, so clicking it must change nothing.
    out.push_back({"unplugged", s->name.empty() ? "A display you chose" : s->name,
                   fallback.empty() ? "Not connected, and no other display is available"
                                    : "Not connected. Halvo is on " + fallback.front().name + " until it comes back",
                   true, std::nullopt});
  }
  return out;
}

View DisplayChoiceCard::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Shape ground = Shape::roundedRect(9);
  View words = VStack(HAlign::leading, 1,
                      {plainText(title, 11, Font::medium, selected ? Palette::strongInk : Palette::normalInk).lineLimit(1),
                       plainText(caption, 10.5, Font::regular, panellook::secondary)
                           .lineLimit(2)
                           .fixedSize(false, true)})
                   // The words take the width first; the space after them only what is left.
                   .layoutPriority(1);
  View card = HStack(VAlign::center, 8, {words, Spacer(4)})
                  .padding(9)
                  .frame(FrameSpec().maxWidth(infinity))
                  .background(View(ground.fill(selected || hovering.get() ? Palette::wash06 : Palette::wash04)))
                  .overlay(View(ground.strokeBorder(selected ? Color(Palette::amber) : Color(Palette::clear), 1.5)))
                  .contentShape(ground)
                  .animation(kitlook::stateAnimation(reduce), hovering.get());
  // Selection is otherwise shown only by colour and border, so the trait is what tells it to
  // assistive tools.
  View button = Button(card, action)
                    .buttonStyle(NoPressStyle{})
                    .accessibilityLabel(title)
                    .accessibilityAddTraits(selected ? AccessibilityTrait::selected : 0u)
                    .help(caption);
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
}

View DisplayChoiceRows::body(Ctx& ctx) const {
  // The screens are read through the model and not from `displays` directly, so that a screen
  // plugged in while the page is open reaches the cards.
  auto connected = ctx.object<ConnectedDisplaysModel>(
      "connected", [this] { return new ConnectedDisplaysModel(displays, watch); });
  std::vector<View> shown;
  for (auto& c : cards(selection.get(), connected->displays.get())) {
    auto sel = selection;
    // Stays a real, empty function for the card without a choice, so the button always has
    // something to call.
    std::function<void()> action = [] {};
    if (c.picks) action = [sel, pick = *c.picks] { sel.set(pick); };
    // Title and caption are moved out of `c`, but the id is not, since `.id` still reads it in the
    // same expression.
    shown.push_back(
        View(DisplayChoiceCard{std::move(c.title), std::move(c.caption), c.selected, std::move(action)}).id(c.id));
  }
  return VStack(HAlign::leading, 7,
                {plainText("Where Halvo shows", 10, Font::medium, panellook::secondary).padding(Edge::leading, 2),
                 VStack(HAlign::center, 6, std::move(shown))});
}

}  // namespace halvo
