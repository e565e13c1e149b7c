/*
 * Draws a card with a search field over a list of Shortcuts, where a click on a row pins or unpins
 * it and leaves the card open. On appearing it focuses the field and asks the lister for names;
 * the answer lands in a published box, and body reads that box to fill the list. matches narrows
 * the names by the typed text on each pass. Text, focus and answer belong to this showing of the
 * picker, while the pinned names live in the store and outlast it.
 */
#include "widgets/system/ShortcutsPicker.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserLocale.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr double kMostWidth = 320;  // points, the panel without its margins

// Used for the rows' hover fade; reduced motion gets a shorter, linear change.
Animation shortcutsPickerPageMotion(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

// Stretched to the card's width so the centred text sits in the middle of the list, where it
// stands in for rows or follows them.
View note(std::string text) {
  return Text(std::move(text))
      .font(Font::system(11))
      .foregroundColor(Palette::faintInk)
      .multilineTextAlignment(TextAlignment::center)
      .frame(FrameSpec().maxWidth(INFINITY))
      .padding(Edge::vertical, 12);
}

// Holds only its hover state. Whether it is pinned is worked out by the picker on each pass and
// handed in.
struct ShortcutPickRow {
  std::string name;
  bool pinned = false;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    // The tick is always laid out and only its opacity changes, so pinning a name does not shift
    // or shorten it.
    View label = HStack(VAlign::center, 8,
                        {Text(name).font(Font::system(13, Font::semibold)).foregroundColor(Palette::strongInk).lineLimit(1), Spacer(6),
                         View(LucideIcon{{"M20 6L9 17l-5-5"}, 11, 2.2}).foregroundColor(Palette::strongInk).frame(11, 11).opacity(pinned ? 1 : 0)})
                     .padding(EdgeInsets{6, 10, 6, 10})
                     .background(Shape::roundedRect(7).fill(hovering.get() ? Palette::wash055 : Palette::whiteClear))
                     .contentShape(Shape::roundedRect(7));
    std::string help = pinned ? "Unpin " : "Pin ";
    help += name;
    View row = Button(label, action).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(name);
    // The tick is only visible, so the selected trait tells assistive technology the same thing.
    if (pinned) row = row.accessibilityAddTraits(AccessibilityTrait::selected);
    return kitHover(row, true, false, [hovering](bool on) { hovering.set(on); }).animation(shortcutsPickerPageMotion(reduce), hovering.get());
  }
};

// The lister's answer, dropped once the picker that asked is gone.
struct ShortcutsPickerListing {
  // Empty means no answer yet; an empty vector means an answer that held no names. The list area
  // depends on that difference.
  std::optional<std::vector<std::string>> names;
  std::optional<std::string> sentence;
  bool operator==(const ShortcutsPickerListing&) const = default;
};

}  // namespace

std::vector<std::string> ShortcutsPicker::matches(const std::vector<std::string>& names, const std::string& query,
                                                  std::string_view locale) {
  // White space of every width off its ends, line breaks kept.
  const auto trimmed = platform::trimmedOfSpaces(query);
  // A query of nothing but spaces counts as no query and lists all names.
  if (trimmed.empty()) return names;
  // Query and names are folded by the same function and locale, or equal text could fail to meet.
  // The match may sit anywhere in the name: "time" finds "Set timer". Results keep the order of
  // the incoming names.
  const std::string needle = platform::searchFolded(trimmed, locale);
  std::vector<std::string> out;
  for (const auto& n : names)
    if (platform::searchFolded(n, locale).find(needle) != std::string::npos) out.push_back(n);
  return out;
}

View ShortcutsPicker::body(Ctx& ctx) const {
  auto query = ctx.state("query", std::string());
  auto focused = ctx.state("searchFocused", false);
  // The box outlives a single pass of body, so the answer is still there when typing or a pin
  // redraws the card.
  auto box = ctx.object<platform::Published<ShortcutsPickerListing>>("listing", [] { return new platform::Published<ShortcutsPickerListing>(); });
  const ShortcutsPickerListing now = box->get();
  auto close = onClose;

  // The text is stored as typed and trimmed only for matching; trimming it here would swallow the
  // space between two words as it is typed.
  View field = TextField(Binding<std::string>([query] { return query.get(); }, [query](std::string v) { query.set(std::move(v)); }),
                         "Search your Shortcuts\u2026")
                   .font(Font::system(12.5))
                   .foregroundColor(Palette::strongInk)
                   .focused(Binding<bool>([focused] { return focused.get(); }, [focused](bool v) { focused.set(v); }));
  GlyphButton closeGlyph{Glyph::xmark, "Close", 11, Font::medium, Palette::faintInk, std::nullopt, 26, Shape::rect(),
                         std::nullopt, [close] {
                           if (close) close();
                         }};
  closeGlyph.face = View(LucideIcon{{"M18 6L6 18", "M6 6l12 12"}, 11, 2});
  View closeButton = View(closeGlyph);
  View search = HStack(VAlign::center, 7,
                       {View(LucideIcon{{"M11 17a6 6 0 1 0 0-12 6 6 0 0 0 0 12z", "M21 21l-4.35-4.35"}, 12, 2}).foregroundColor(Palette::faintInk).frame(12, 12),
                        field.frame(FrameSpec().maxWidth(INFINITY)), closeButton})
                    .padding(Edge::horizontal, 11)
                    .frame(std::nullopt, 30)
                    .background(ZStack({Shape::capsule().fill(Palette::wash05), Shape::capsule().strokeBorder(Palette::wash085, 1)}));

  std::vector<View> rows;
  // Three cases: no answer yet, an answer with rows, and an answer that leaves nothing to show.
  // The lister's sentence goes after any rows and takes the place of "No shortcut matches", so the
  // two never appear together.
  if (!now.names) {
    rows.push_back(note("Reading your Shortcuts\u2026"));
  } else {
    const auto pinned = store ? store->pinned.get() : std::vector<std::string>{};
    std::weak_ptr<controls::ShortcutsStore> weak = store;
    const auto shown = matches(*now.names, query.get(), platform::userLocale());
    for (const auto& name : shown) {
      // The click does the opposite of what the row showed when it was drawn. Rows come from the
      // lister's names alone, so a pinned name missing from that answer has no row here.
      const bool on = std::find(pinned.begin(), pinned.end(), name) != pinned.end();
      rows.push_back(View(ShortcutPickRow{name, on, [weak, name, on] {
                       if (auto s = weak.lock()) on ? s->unpin(name) : s->pin(name);
                     }})
                         .id(ViewId(name)));
    }
    if (now.sentence) rows.push_back(note(*now.sentence));
    else if (shown.empty()) rows.push_back(note("No shortcut matches"));
  }

  auto list = lister;
  std::weak_ptr<platform::Published<ShortcutsPickerListing>> weakBox = box;
  // The search bar stays outside the scroller, so it remains in view while the list moves under
  // it.
  return VStack(HAlign::center, 9, {search, ScrollView(LazyVStack(HAlign::center, 2, std::move(rows))).frame(FrameSpec().maxHeight(INFINITY))})
      .padding(13)
      .frame(FrameSpec().maxWidth(kMostWidth))
      .background(ZStack({Shape::roundedRect(12).fill(Palette::cardSurface), Shape::roundedRect(12).strokeBorder(Palette::wash085, 1)}))
      .shadow(Palette::black50, 18, 0, 8)
      .padding(EdgeInsets{4, 14, 4, 14})
      .onAppear([focused, list, weakBox] {
        // Focus is set before the lister is checked, so the field is ready for typing in either
        // case.
        focused.set(true);
        if (!list) return;
        // Read once per showing; an answer for a picker already gone changes nothing.
        list([weakBox](std::vector<std::string> names, std::optional<std::string> sentence) {
          // Names and sentence are replaced in one step, so body never sees half an answer. The
          // names are set even when empty, which is what ends the reading note.
          if (auto b = weakBox.lock()) b->set(ShortcutsPickerListing{std::move(names), std::move(sentence)});
        });
      });
}

}  // namespace halvo
