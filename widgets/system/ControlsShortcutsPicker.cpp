/*
 * Draws the picker card over a backdrop and runs one showing of it. On appearing, the session
 * borrows the panel's keys, holds the notch open and asks for the names of the Shortcuts; the
 * answer lands in the session's listing, which body() turns into a message or a filtered list of
 * rows. Closing just clears the caller's isShowing flag. What was borrowed goes back when the view
 * disappears, or at the latest when the session is destroyed.
 */
#include "widgets/system/ControlsShortcutsPicker.hpp"

#include <algorithm>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/PagerSwipe.hpp"
#include "platform/Uuid.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/system/ShortcutsPicker.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Listing = ControlsShortcutsPicker::Listing;

namespace {

const LookColor kCardFill = Palette::panelGround;

// One showing: its keys owner, whether it set the notch's hold, and the list's answer.
struct PickerSession {
  // The random id sets this showing apart from another picker's, so releasing the keys names
  // exactly the loan made here.
  NotchViewModel::SurfaceKeysOwner owner{platform::Uuid::random().toString(), "shortcuts picker"};
  std::weak_ptr<NotchViewModel> vm;
  // heldOpen is true just when open() found the notch unpinned and pinned it itself; shown keeps a
  // repeated open() or going() from acting twice in one showing.
  bool heldOpen = false, shown = false;
  platform::Published<Listing> listing{ControlsShortcutsPicker::Reading{}};
  platform::WorkItem focusSoon;

  void open(const std::shared_ptr<NotchViewModel>& panel, std::function<bool(const KeyRouter::Key&)> keys) {
    // Without a panel nothing is marked as shown, so going() has nothing to hand back.
    if (shown || !panel) return;
    shown = true;
    vm = panel;
    panel->lendSurfaceKeys(owner, std::move(keys));
    // A notch that was already pinned stays out of this showing's account: heldOpen remains false
    // and going() leaves the pin alone.
    if (!panel->pinnedOpen.get()) {
      panel->pinnedOpen = true;
      heldOpen = true;
    }
    if (panel->requestKey) panel->requestKey();
  }
  // Hands back only what this showing took: a later screen's keys and another's hold stay.
  void going() {
    // Cancelled before the check, so a pending focus is dropped even if open() took nothing from
    // the panel.
    focusSoon.cancel();
    if (!shown) return;
    shown = false;
    auto panel = vm.lock();
    if (!panel) return;
    panel->releaseSurfaceKeys(owner);
    if (heldOpen) {
      heldOpen = false;
      panel->pinnedOpen = false;
    }
  }
  // Covers a session destroyed without a disappearance; after a normal one shown is false and
  // nothing is released twice.
  ~PickerSession() { going(); }
};

View message(const std::string& text) {
  return HalvoType::caption
      .apply(Text(text))
      .fixedSize(false, true)
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
      .padding(EdgeInsets{8, 4, 8, 4});
}

// The drawn name is limited to 80, while the help and the spoken label carry it whole. The check
// mark is hidden from accessibility, so the selected trait is what tells a listener that the name
// is pinned.
View pickRow(const std::string& name, bool pinned, std::function<void()> toggle) {
  View mark = pinned ? glyphs::view(Glyph::check, 8.4, Font::semibold, 12).frame(12, 12).accessibilityHidden()
                     : View(EmptyView());
  View label = HStack(VAlign::center, 8.0,
                      {textStyle(12.5, W::medium, 1.0, 0, Palette::ink).apply(Text(plainLine(name, 80))).lineLimit(1).layoutPriority(1), Spacer(6), mark})
                   .foregroundColor(Palette::ink)
                   .padding(Edge::horizontal, 6)
                   .frame(std::nullopt, 30)
                   .contentShape(Shape::rect());
  std::string help = pinned ? "Unpin " : "Pin ";
  help += name;
  View row = Button(label, std::move(toggle)).buttonStyle(PressStyle{0.97}).help(help).accessibilityLabel(name);
  return pinned ? row.accessibilityAddTraits(AccessibilityTrait::selected) : row;
}

}  // namespace

// A sentence wins over the names, even if some came with it. No sentence and no names is still a
// list, an empty one.
Listing ControlsShortcutsPicker::listingOf(std::vector<std::string> names, std::optional<std::string> sentence) {
  if (sentence) return Listing{std::move(*sentence)};
  return Listing{std::move(names)};
}

View ControlsShortcutsPicker::body(Ctx& ctx) const {
  auto session = ctx.object<PickerSession>("session", [] { return new PickerSession(); });
  auto query = ctx.state("query", std::string());
  auto searching = ctx.state("searching", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto panel = ctx.envObjectPtr<NotchViewModel>();
  const auto s = seams;
  auto showing = isShowing;
  auto close = [showing, reduce] {
    const auto spring = reduce ? SpringConfig::reduced() : SpringConfig::state();
    withAnimation(Animation::spring(spring.response, spring.damping), [showing] { showing.set(false); });
  };

  // Escape is taken both here, while the field has the keyboard, and in the keys borrowed from the
  // panel on appearing.
  View field = View(HalvoSearchField{"Search your Shortcuts", query.binding(), {}, {}, searching.binding()})
                   .onKeyPress([close](const KeyEvent& e) {
                     if (e.key != Key::escape) return false;
                     close();
                     return true;
                   });
  View top = HStack(VAlign::center, 8.0,
                    {field.frame(FrameSpec().maxWidth(infinity)),
                     View(IconButton{Glyph::xmark, "Close", IconButton::Size::regular, 12, Font::medium, Palette::ink, close})});

  View list = EmptyView();
  // A copy, so the sentence pointer and the names used below stay valid for this whole drawing.
  const Listing now = session->listing.get();
  if (std::holds_alternative<Reading>(now)) {
    list = message("Reading your Shortcuts...");
  } else if (const auto* sentence = std::get_if<std::string>(&now)) {
    list = message(*sentence);
  } else {
    // An empty result gives the same message whether the search found nothing or the list itself
    // is empty.
    const auto shown = ShortcutsPicker::matches(std::get<std::vector<std::string>>(now), query.get());
    if (shown.empty()) {
      list = message("No shortcut matches.");
    } else {
      const auto pinned = shortcuts ? shortcuts->pinned.get() : std::vector<std::string>{};
      // The row handlers hold the store weakly and do nothing once it is gone.
      std::weak_ptr<controls::ShortcutsStore> store = shortcuts;
      std::vector<View> rows;
      for (const auto& name : shown) {
        const bool on = std::find(pinned.begin(), pinned.end(), name) != pinned.end();
        rows.push_back(pickRow(name, on, [store, s, name] {
                         auto st = store.lock();
                         if (!st) return;
                         if (s && s->haptic) s->haptic();
                         // Pinned as of the click, not as of the last drawing.
                         const auto& p = st->pinned.get();
                         if (std::find(p.begin(), p.end(), name) != p.end())
                           st->unpin(name);
                         else
                           st->pin(name);
                       }).id(ViewId(name)));
      }
      list = ScrollView(VStack(HAlign::leading, 0.0, std::move(rows))).frame(FrameSpec().maxHeight(listHeight));
    }
  }

  View card = VStack(HAlign::leading, 8.0, {top, list})
                  .padding(10)
                  .frame(width, std::nullopt)
                  .background(ZStack({Shape::roundedRect(16).fill(Color(lookColor(ctx, kCardFill))),
                                      Shape::roundedRect(16).strokeBorder(Palette::fillSoft, 0.5)}))
                  .shadow(Palette::black55, 16, 0, 8);
  // It lies under the card in the stack, so a tap beside the card closes the picker.
  View backdrop = Shape::rect()
                      .fill(Palette::black55)
                      .contentShape(Shape::rect())
                      .onTapGesture(close)
                      .accessibilityLabel("Close the Shortcuts picker");

  // The handlers hold the session weakly, so a late list answer can't prolong the showing.
  std::weak_ptr<PickerSession> weak = session;
  return ZStack(Alignment::top(), {backdrop, focusIn(card, 0.0, -4, 0.97, SpringConfig::state()).padding(Edge::top, 4)})
      .onAppear([weak, panel, s, close, searching] {
        auto me = weak.lock();
        if (!me) return;
        me->open(panel, [close](const KeyRouter::Key& key) {
          if (!std::holds_alternative<KeyRouter::Escape>(key)) return false;
          close();
          return true;
        });
        // The field takes the keyboard on the next turn, once the panel is the key window.
        if (s && s->loop)
          me->focusSoon = commonModesTimer(*s->loop, 0, [searching] { searching.set(true); });
        else
          searching.set(true);
        if (!s || !s->listShortcuts) return;
        // Read once per showing; an answer for a picker already gone changes nothing.
        s->listShortcuts([weak](std::vector<std::string> names, std::optional<std::string> sentence) {
          if (auto m = weak.lock()) m->listing.set(listingOf(std::move(names), std::move(sentence)));
        });
      })
      .onDisappear([weak] {
        if (auto me = weak.lock()) me->going();
      });
}

}  // namespace halvo
