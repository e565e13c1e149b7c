/*
 * Draws clipboard history as a dashboard card: a state card when the history is off or empty, one
 * clip at the small size, otherwise a list of rows. The widget finds the manager in the services
 * and hands it to the face, which rebuilds its content from the manager's values at each drawing.
 * A row's tap copies its clip again and stores its id in the face's `lit` state, which tints that
 * row. When the manager's copied id later differs from the lit one, the face clears the tint and
 * raises a generation counter, and the content is swapped under a new view id.
 */
#include "widgets/media/ClipboardWidget.hpp"

#include <algorithm>
#include <chrono>

#include "features/clipboard/ClipAge.hpp"
#include "features/clipboard/screens/ClipboardScreen.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

const WidgetLabel kLabel{"Clipboard", Glyph::copy};
constexpr Color kRowLit = Color::rgb255(48, 209, 88, 0.16);

// One pair of springs serves the row's tints, the leaving content and the swap, so they keep the
// same pace. Reduced motion picks the first pair of values for all of them.
Animation faceSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// Code keeps the same 11.5 medium size at both uses, because its fixed-width letters replace the
// text face; other kinds grow to 12 semibold on the small card. The line height follows `small`
// alone: a code clip gets 1.3 there and 1.2 in a row.
HalvoType titleType(ClipboardManager::Kind kind, bool small) {
  auto t = textStyle(small && kind != ClipboardManager::Kind::code ? 12 : 11.5, small && kind != ClipboardManager::Kind::code ? W::semibold : W::medium, small ? 1.3 : 1.2);
  if (kind == ClipboardManager::Kind::code) t.face = HalvoType::Face::mono;
  return t;
}

// Both ends of an age go through here, so they share one epoch and unit before clipAgeLine
// compares them. The cast truncates toward zero, dropping any part below a millisecond.
std::int64_t millis(platform::Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

// Only medium is singled out; every other size gets 7, small included, though the small card
// returns before it asks for rows.
std::size_t ClipboardWidgetFace::rowsAtMost(WidgetSize size) { return size == WidgetSize::medium ? 3 : 7; }

// Pinned clips are passed over in list order. With A and B pinned and C not, the result is C; with
// A and B alone, both pinned, the search ends without a match and A is returned. The clip is a
// copy, so it doesn't depend on the vector afterwards.
std::optional<ClipboardManager::Item> ClipboardWidgetFace::newestUnpinned(const std::vector<ClipboardManager::Item>& items) {
  // The fallback below reads items.front(), which is undefined on an empty vector, so this test
  // has to come first.
  if (items.empty()) return std::nullopt;
  const auto it = std::find_if(items.begin(), items.end(), [](const auto& c) { return !c.pinned; });
  return it == items.end() ? items.front() : *it;
}

// Builds the row from its own values and one piece of state, the hover flag. It never touches the
// manager: what a tap does is entirely the action it was given.
View ClipboardWidgetRow::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // The title is cleaned twice for drawing, by clipTitleLine and then plainLine, while the spoken
  // label below takes the result of the first step alone.
  const std::string line = plainLine(clipTitleLine(title));
  std::vector<View> parts{View(ClipboardIcon{item, thumbnail, 20}),
                          titleType(item.kind, false)
                              .apply(Text(line))
                              .foregroundColor(Palette::ink)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)
                              .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))};
  // The pin is hidden from accessibility, so the row's spoken label is the same for pinned and
  // unpinned clips.
  if (item.pinned)
    parts.push_back(glyphs::view(Glyph::pin, 7 * glyphs::sizeFactor(Glyph::pin), 600, 10).frame(10, 10).foregroundColor(Palette::orange).accessibilityHidden());
  // The copy tint wins over the hover tint. The pointer is normally still over a row just clicked,
  // so the other order would hide the green until it left.
  const Color ground = lit ? kRowLit : hovering.get() ? Color(Palette::hairline) : Color(Palette::clear);
  View label = HStack(VAlign::center, 8, std::move(parts))
                   .padding(4)
                   .background(Shape::roundedRect(8, true).fill(ground))
                   .contentShape(Shape::roundedRect(8, true));
  // The callback writes the hover state, which leads to a new drawing with the ground chosen
  // above. The state handle is captured by value because the callback runs after this body has
  // returned.
  label = kitHover(label, true, false, [hovering](bool on) { hovering.set(on); });
  return Button(label, action)
      .buttonStyle(NoPressStyle{})
      .help("Copy again")
      // The whole clean title: only the drawn line is cut.
      .accessibilityLabel("Copy again: " + clipTitleLine(title))
      .modifier(WidgetOwnTap{})
      .animation(faceSpring(reduce), lit)
      .animation(faceSpring(reduce), hovering.get());
}

// How the face's content leaves when a copied clip moves to the top: it fades, blurs and
// shrinks a little toward its top-leading corner.
struct ClipboardFaceSwapOut {
  // The defaults describe content at rest: full opacity, no blur, full scale. The transition needs
  // both ends, so the face builds one value with `gone` set and one without.
  bool gone = false;
  bool reduceMotion = false;
  View body(Ctx&, View content) const {
    // Reduced motion takes away the blur but leaves the fade and the scale to 0.98.
    return content.opacity(gone ? 0 : 1).blur(gone && !reduceMotion ? 7 : 0).scaleEffect(gone ? 0.98 : 1, UnitPoint::topLeading());
  }
  bool operator==(const ClipboardFaceSwapOut&) const = default;
};

// Wraps the content with what happens around it: the swap's transition, the filling frame and the
// watch on the copied id. `lit` and `generation` live in the context's state here, above the
// swapped content, so they survive a change of its id.
View ClipboardWidgetFace::body(Ctx& ctx) const {
  auto lit = ctx.state<std::optional<platform::Uuid>>("lit", std::nullopt);
  auto generation = ctx.state<int>("generation", 0);
  const bool reduce = ctx.env(env::reduceMotion);
  View shown = content(ctx, lit);
  // After the first swap each new content settles in.
  if (generation.get() > 0) shown = focusIn(shown, 0.04, 0, 0.985, SpringConfig::standard());
  // The first modifier is the state to leave toward, the second the state at rest. They differ in
  // `gone` alone, so the reduced-motion choice holds through the whole movement.
  const auto leave = Transition::modifier(ClipboardFaceSwapOut{true, reduce}, ClipboardFaceSwapOut{false, reduce}).animation(faceSpring(reduce));
  // The id carries the generation, so going from "clipboard-face:0" to "clipboard-face:1" makes
  // the content a different view and lets the old one leave through the transition. Without a new
  // id the rows would be updated in place. New content enters with the identity transition, since
  // focusIn above already brings it in.
  shown = shown.transition(Transition::asymmetric(Transition::identity(), leave)).id(ViewId("clipboard-face:" + std::to_string(generation.get())));
  const auto copied = clipboard->copiedItemID.get();
  return ZStack(Alignment::topLeading(), {shown})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      // The lit row's clip moved on (to the top, or another was copied): the list swaps.
      .onChange<std::optional<platform::Uuid>>(copied, [lit, generation, reduce](const auto&, const auto& copiedNow) {
        // With nothing lit there is no swap to make, so copies made elsewhere leave the generation
        // alone. An id equal to the lit one is the row's own copy being reported. With A lit, a
        // report of A does nothing, while a report of B clears the tint and raises the generation.
        if (!lit.get() || copiedNow == lit.get()) return;
        // The tint is cleared outside withAnimation and the generation is raised inside it, which
        // puts the swap of the content under the spring.
        lit.set(std::nullopt);
        withAnimation(faceSpring(reduce), [&] { generation.set(generation.get() + 1); });
      });
}

// The order of the tests decides what is seen: a switched-off history first, then an empty one,
// then the single clip or the list. Everything below the empty test relies on there being at least
// one item.
View ClipboardWidgetFace::content(Ctx& ctx, const State<std::optional<platform::Uuid>>& lit) const {
  const bool editing = ctx.env(kitenv::isEditingSpace);
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  // Read so that a change of the switch redraws the face.
  (void)clipboard->historyShown.get();
  const auto& items = clipboard->items.get();
  const auto& thumbs = clipboard->thumbnails.get();
  // A clip whose picture hasn't arrived yields a null picture. The picture is asked for when the
  // view appears, and a later drawing finds it in this map.
  auto thumbOf = [&](const ClipboardManager::Item& c) -> ClipboardManager::Picture {
    const auto t = thumbs.find(c.id);
    return t == thumbs.end() ? nullptr : t->second;
  };
  // The small tile gets the label passed in and lays itself out; the other sizes draw the label
  // above a compact state view.
  auto card = [&](SurfaceState state) {
    if (size == WidgetSize::small) return View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::tile, kLabel});
    // Read before the next line moves `state` away; afterwards its action could no longer be
    // relied on.
    const bool withAction = state.action.has_value();
    View stateView = View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::compact, std::nullopt});
    std::vector<View> column{View(kLabel).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))};
    // A card with a button lets the state view take all the height left. Without one, the view
    // sits 18 points under the label and the spacer takes the rest.
    if (withAction) {
      column.push_back(stateView.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)));
    } else {
      column.push_back(stateView.frame(FrameSpec().maxWidth(infinity)).padding(Edge::top, 18));
      column.push_back(Spacer(0));
    }
    return VStack(HAlign::center, 0, std::move(column)).padding(12);
  };
  // Tested before the empty list, so a history that is off says so even when it holds no items,
  // rather than inviting a copy.
  if (!clipboard->historyOn()) {
    // The write is announced; the history resumes through its own watch of the switch.
    std::optional<SurfaceState::Action> action;
    // Without a callback the action stays empty, and the card shows the sentence with no button.
    if (turnOn) action = SurfaceState::Action{"Turn it on", turnOn};
    return card({SurfaceState::Kind::empty, Glyph::copy, "The clipboard history is off.", action});
  }
  if (items.empty()) return card({SurfaceState::Kind::empty, Glyph::copy, "Copy something", std::nullopt});

  // The closures below outlive this call, so they hold the manager weakly and check it when they
  // run. Old views then don't keep it alive.
  std::weak_ptr<ClipboardManager> weak = clipboard;
  if (size == WidgetSize::small) {
    // The list isn't empty here, so the optional holds a clip.
    const auto clip = *newestUnpinned(items);
    const std::string wholeTitle = clipTitleLine(clipboard->titleOf(clip));
    // The clock, app and date are copied for the closure below, which is called after these locals
    // are gone.
    auto nowFn = now;
    const auto app = clip.app;
    const auto date = clip.date;
    // The age is worked out inside the closure, from the time at each call, so it can move on
    // without the rest of the card being rebuilt. With no clock given, the default time, the
    // epoch, stands in for now.
    View age = View(FaceClock{60, [nowFn, app, date](double) {
                               const auto at = nowFn ? nowFn() : platform::Clock::WallTime{};
                               return HalvoType::caption
                                   .apply(Text(clipAgeLine(app, millis(date), millis(at))))
                                   .lineLimit(1)
                                   .truncationMode(TruncationMode::tail);
                             }})
                   .padding(Edge::bottom, -1);
    View column = VStack(HAlign::leading, 0,
                         {View(kLabel),
                          HStack(VAlign::top, 7,
                                 {View(ClipboardIcon{clip, thumbOf(clip), 20}),
                                  titleType(clip.kind, true)
                                      .apply(Text(plainLine(wholeTitle)))
                                      .foregroundColor(Palette::ink)
                                      .lineLimit(3)
                                      .truncationMode(TruncationMode::tail)
                                      .fixedSize(false, true)
                                      // Only the drawn text is cut; the face reads the whole title.
                                      .accessibilityLabel(wholeTitle)})
                              .padding(Edge::top, 10),
                          Spacer(0)});
    // The age is laid over the column at the bottom instead of being its last child, so a title of
    // three lines can't push it out of its place.
    return ZStack(Alignment::bottomLeading(), {column, age})
        .padding(12)
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
        .accessibilityElement(AccessibilityChildren::combine)
        .onAppear([weak, clip] {
          if (auto c = weak.lock()) c->requestThumbnail(clip);
        });
  }
  std::vector<View> rows;
  // The smaller count wins: 2 clips at medium give 2 rows, and 10 at large give 7.
  const std::size_t n = std::min(items.size(), rowsAtMost(size));
  for (std::size_t i = 0; i < n; ++i) {
    const auto clip = items[i];
    // Runs on a tap. The editing flag and the clip are those of the drawing that made the row,
    // while the manager is looked up at the time of the tap.
    auto copy = [weak, clip, lit, vm, editing] {
      if (editing) return;
      auto c = weak.lock();
      if (!c) return;
      const auto result = c->copyAgain(clip.id);
      // Lit only after a successful copy. The message is separate: whichever result has a sentence
      // is said as a toast, and the others stay silent.
      if (result == ClipboardManager::CopyAgainResult::copied) lit.set(clip.id);
      if (const auto message = copyAgainMessage(result, clip.kind)) sayOnWidgetToasts(vm, *message);
    };
    // The id comes from the clip, not its position, so a row keeps its identity and hover state
    // when the list is reordered.
    rows.push_back(View(ClipboardWidgetRow{clip, clipboard->titleOf(clip), thumbOf(clip), lit.get() == clip.id, copy})
                       .onAppear([weak, clip] {
                         if (auto c = weak.lock()) c->requestThumbnail(clip);
                       })
                       .id(ViewId(clip.id.toString())));
  }
  // The bottom inset is 0 where the other sides have 12, which leaves the rows more height. While
  // the page is arranged the rows take no clicks, and the copy closure tests the same flag itself.
  return VStack(HAlign::leading, 0,
                {View(kLabel), VStack(HAlign::center, 2, std::move(rows)).allowsHitTesting(!editing).padding(Edge::top, 8), Spacer(0)})
      .padding(EdgeInsets{12, 12, 0, 12})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
}

// The manager in the services comes first and the one in the feeds is the fallback. With neither,
// the plain face for this kind and size is drawn.
View ClipboardWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto clipboard = services ? services->clipboard : nullptr;
  if (!clipboard && services && services->feeds) clipboard = services->feeds->clipboard;
  if (!clipboard) return leastWidgetFace(WidgetKind::clipboard, size);
  // The clock is captured as a plain pointer, so it has to outlive the face that calls it.
  auto clock = &ctx.clock();
  // `services` isn't null here, because a manager could only have come from it.
  return View(ClipboardWidgetFace{clipboard, size, [clock] { return clock->wallNow(); }, services->turnOnClipboardHistory});
}

}  // namespace halvo
