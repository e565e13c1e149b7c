/*
 * Builds the open pager's view tree from PagerState: header, track of pages, dots and, while
 * arranging, the gallery, stacked in a column of fixed width with the page menu laid over it. The
 * page list and current index are read once at the start, so title, track and dots agree within a
 * draw. Nothing is kept here between draws: presses, measured frames and appearance go back to the
 * shared state through closures. Entrances are staggered by delays that depend on how the surface
 * changed.
 */
#include "pager/PagerView.hpp"

#include "kit/style/StyledText.hpp"
#include "pager/SpacesGrid.hpp"

#include <cmath>

#include "kit/FocusIn.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/RollingText.hpp"
#include "ui/Animation.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/PageMenu.hpp"
#include "kit/views/VolumeEar.hpp"
#include "kit/views/WidgetCard.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double kHeaderHeight = 37;
constexpr double kColumnWidth = PagerState::kPageWidth + 2 * PagerState::kInset;  // 530

HalvoType titleStyle() { return HalvoType::pageTitle; }
HalvoType reasonStyle() {
  HalvoType t = HalvoType::segment;
  t.ink = PaletteColor{0.9216, 0.9216, 0.9608, 0.62};
  return t;
}
HalvoType doneStyle() { return HalvoType::faceTitle; }

}  // namespace

double headerTitleWidth(const std::string& title) { return TextMeasure::runWidth(title, titleStyle().font()); }
double headerReasonWidth(const std::string& reason) { return TextMeasure::runWidth(reason, reasonStyle().font()); }

View PagerView::body(Ctx& ctx) const {
  // The closures below hold this copy of the shared pointer, so the state lives for as long as a
  // button or gesture can call it.
  auto s = state;
  const auto list = s->pages();
  const auto* page = s->currentPage(list);
  const int c = s->currentIndex(list);
  const bool arranging = s->host().arranging && s->host().arranging();
  const bool galleryShown = arranging && s->host().gallery && s->host().gallery();
  const double pageHeight = s->pageHeight(page);
  const std::string pageTitle = page ? page->title : "";
  const bool reduce = s->host().reduceMotion && s->host().reduceMotion();
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  const auto meeting = s->meetingRow();

  auto pick = [change](double first, double growing, double shrinking) {
    return change == FocusIn::Change::first ? first : change == FocusIn::Change::growing ? growing : shrinking;
  };
  const Animation controlSpring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);

  // Header: the title (and why auto chose it) left of the notch, More or Done right of it.
  const double side = s->sideWidth();
  // The delays share one pattern: a base of 0 for the title, 0.026 for the right side and 0.052
  // for the meeting row, plus 0.06 when growing or 0.03 when shrinking. Change them together or
  // the stagger breaks.
  const double leftDelay = pick(0, 0.06, 0.03);
  std::vector<View> left;
  if (arranging)
    left.push_back(IconButton{Glyph::plus, "Add a widget", IconButton::Size::regular, 15, Font::medium, Palette::ink,
                              [s] { s->toggleGallery(); }});
  left.push_back(focusIn(titleStyle().apply(View(RollingText{pageTitle})).foregroundColor(Palette::ink).lineLimit(1),
                         leftDelay)
                     .layoutPriority(1));
  std::optional<std::string> shownReason;
  // The reason is shown whole or left out. The 8 is the spacing of the stack it joins: with a side
  // of 200 and a title of 120, a reason of 72 fits and one of 73 does not.
  if (auto why = s->reason(); why && headerTitleWidth(pageTitle) + 8 + headerReasonWidth(*why) <= side) {
    shownReason = why;
    // The reason comes in with the title and leaves focusing out.
    const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
    // Insertion uses the identity transition because focusIn already plays the entrance; a second
    // one would run on top of it. Only the removal is animated by the transition.
    left.push_back(focusIn(reasonStyle().apply(Text(*why)).lineLimit(1), leftDelay)
                       .accessibilityLabel("Auto chose " + (page ? page->title : std::string("this page")) + ": " + *why)
                       .transition(Transition::asymmetric(
                           Transition::identity(),
                           Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))
                       .id(ViewId("reason")));
  }
  View right;
  if (arranging) {
    right = Button(kitChip(doneStyle().apply(Text("Done")).foregroundColor(Palette::black),
                           ChipStyle{26, 12, 12, std::nullopt}, Palette::ink)
                       .contentShape(Shape::capsule()),
                   [s] { s->doneEditing(); })
                .buttonStyle(PressStyle{0.94})
                .accessibilityLabel("Done editing");
  } else {
    const bool update = s->host().updateAvailable && s->host().updateAvailable();
    right = View(IconButton{Glyph::more, update ? "More, an update is available" : "More", IconButton::Size::regular,
                            16, Font::medium, Palette::ink, [s] { s->toggleMenu(); }});
    // The dot lies over the button, so it must not take hits, or presses on that corner would miss
    // the button.
    if (update)
      right = right.overlay(Shape::circle().fill(Palette::blue).frame(6, 6).offset(-5, 5).allowsHitTesting(false),
                            Alignment::topTrailing());
  }
  // Both sides are capped at the same width and pushed apart by the spacer, which leaves the
  // middle free for the notch. The clear background has its own content shape so that a tap on an
  // empty part of the header still closes the menu.
  View header = HStack(VAlign::center, 0,
                       {HStack(VAlign::center, 8, std::move(left))
                            .frame(FrameSpec().maxWidth(side).alignment(Alignment::leading()))
                            .animation(controlSpring, shownReason),
                        Spacer(),
                        // The volume ear covers this side while the volume changes; one layer, entering
                        // just after the title.
                        focusIn(volumeEar(HStack(VAlign::center, 8, std::vector<View>{right})
                                              .frame(FrameSpec().maxWidth(side).alignment(Alignment::trailing())))
                                    .compositingGroup(),
                                pick(0.026, 0.086, 0.056))})
                    .padding(Edge::horizontal, PagerState::kInset)
                    .frame(kColumnWidth, kHeaderHeight)
                    .background(View(Palette::clear).contentShape(Shape::rect()).onTapGesture([s] { s->closeMenu(); }));

  // The track: the current page and its neighbours built, the rest placeholders.
  const bool loopsShown = ctx.env(kitenv::loopsVisible);
  std::vector<View> entries;
  for (int i = 0; i < list.count(); ++i) {
    const auto& p = list.pages[i];
    View content;
    // With page 2 of five current, pages 1 to 3 are built and pages 0 and 4 are clear boxes of
    // their page's height. A page without a mode takes the host's now-playing view, or a plain
    // card of the same size when the host gives none. Grid pages report their origin under their
    // own id, copied into the closure because the list is local to this draw.
    if (std::abs(i - c) > 1)
      content = View(Palette::clear).frame(PagerState::kPageWidth, s->pageHeight(&p));
    else if (auto now = !p.mode && s->host().nowPage ? s->host().nowPage() : std::nullopt)
      content = now->frame(PagerState::kPageWidth, PagerState::kNowPageHeight);
    else if (!p.mode)
      content = ZStack({Shape::roundedRect(24).fill(Palette::fill),
                        titleStyle().apply(Text("Now playing")).foregroundColor(Palette::inkSecondary)})
                    .frame(PagerState::kPageWidth, PagerState::kNowPageHeight);
    else
      content = View(SpacesGridView{s->grid(*p.mode)}).onFrame([s, id = p.id](Rect g) { s->gridAt(id, g.origin); });
    // A neighbour is built but not shown: its loops, clocks and watches rest. The same
    // modifiers either way, so a page keeps its faces (and their entrances stay played) as
    // it turns current or leaves.
    View entry = content.frame(PagerState::kPageWidth, std::nullopt, Alignment::topLeading())
                     .offset(p.slot * PagerState::kPagePitch, 0)
                     .accessibilityHidden(i != c)
                     .env(kitenv::loopsVisible, loopsShown && i == c);
    entries.push_back(entry.id(ViewId(p.id)));
  }
  // Entries sit at slot times the pitch and the whole track is shifted by trackX, so slot 2 rests
  // at the left edge when trackX is minus two pitches. The animation is keyed to the page height,
  // so a shift alone does not set it off.
  View track = ZStack(Alignment::topLeading(), std::move(entries))
                   .offset(s->trackX.get(), 0)
                   .frame(PagerState::kPageWidth, pageHeight, Alignment::topLeading())
                   .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84), pageHeight)
                   .padding(EdgeInsets{meeting ? 10.0 : 7.0, PagerState::kInset, 0, PagerState::kInset});
  // While arrivals is not empty the track is drawn above its siblings in the column, the header
  // and dots among them.
  track = track.zIndex(s->arrivals.get().empty() ? 0 : 1);

  // Dots: one per mode page; the now-playing indicator while that page leads.
  const bool leads = list.leadsWithNowPlaying();
  int modePages = 0;
  for (const auto& p : list.pages) modePages += p.mode ? 1 : 0;
  std::optional<PaletteColor> nowTint;
  if (leads) {
    const auto album = s->host().albumTint ? s->host().albumTint() : std::nullopt;
    nowTint = album.value_or(Tint::neutral()).value;
  }
  // With now playing in front, page 3 is dot 2 and page 0 becomes -1, which is no mode dot; the
  // press handler adds the one back. Both shifts must change together.
  PageDots dots{modePages, leads ? c - 1 : c, nowTint, [s, leads](int i) {
                  s->closeMenu();
                  s->goTo(leads ? i + 1 : i, 0);
                }};
  // Any press on the track or the dots shuts the page menu, beside their own gestures.
  DragGesture pressCloses;
  // A minimum distance of 0 lets the drag report on the press itself, before the pointer moves.
  pressCloses.minimumDistance = 0;
  pressCloses.simultaneous = true;
  pressCloses.onChanged = [s](const DragValue&) { s->closeMenu(); };
  std::vector<View> column{header};
  if (meeting) {
    // Enters with the focus-in, leaves with the focus-out look.
    const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
    column.push_back(focusIn(meeting->padding(EdgeInsets{7, 14, 0, 14}), pick(0.052, 0.112, 0.082))
                         .transition(Transition::asymmetric(
                             Transition::identity(),
                             Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))
                         .id(ViewId("meeting")));
  }
  column.push_back(track.onDrag(pressCloses));
  // A meeting row takes the 0.052 place in the stagger, so the dots then wait until 0.078, or
  // 0.138 when growing.
  column.push_back(focusIn(View(dots).onDrag(pressCloses).frame(kColumnWidth, 14).padding(EdgeInsets{12, 0, 0, 0}),
                           (meeting ? 0.078 : 0.052) + pick(0, 0.06, 0.03))
                       .id(ViewId("dots")));
  if (galleryShown) column.push_back(View(GalleryView{s}).padding(EdgeInsets{12, PagerState::kInset, 0, PagerState::kInset}).id(ViewId("gallery")));

  View pager = VStack(HAlign::leading, 0, std::move(column))
                   .frame(kColumnWidth, s->panelHeight(), Alignment::top())
                   .onFrame([s](Rect g) { s->columnAt(g.origin); })
                   .accessibilityElement(AccessibilityChildren::contain)
                   .accessibilityLabel(page ? page->title : "Pages");
  // The menu's layer is there open or shut, so opening and closing it leaves the pages
  // below as they are instead of building every face (and its entrance) anew.
  View menuLayer;
  // An unset menu flag counts as closed, and the menu needs a current page for its title.
  if (s->host().pageMenuOpen && s->host().pageMenuOpen->get() && page) {
    std::string menuTitle = page->title;
    // The now-playing page has no mode, so the menu takes the title of the first mode page: Home
    // for a list of now playing, Home, Work. With no mode page at all, the page's own title stays.
    if (!page->mode) {
      for (const auto& p : list.pages)
        if (p.mode) {
          menuTitle = p.title;
          break;
        }
    }
    const bool update = s->host().updateAvailable && s->host().updateAvailable();
    View menu(PageMenu{menuTitle, update, [s] { s->edit(); }, [s] { s->askZeruzi(); }, [s] { s->openSettings("music"); },
                       [s] { s->openSettings("general"); }});
    menuLayer = menu.transition(pageMenuTransition(reduce)).padding(EdgeInsets{36, 0, 0, 12});
  }
  pager = pager.overlay(menuLayer, Alignment::topTrailing());
  const auto plates = ctx.env(kitenv::widgetNamespace);
  return pager.onAppear([s, plates] { s->appear(plates ? std::optional(plates->id) : std::nullopt); })
      .onDisappear([s] { s->disappear(); });
}

}  // namespace halvo
