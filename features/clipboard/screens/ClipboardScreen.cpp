/*
 * Draws the clipboard history as a page: a search field, a capped list of rows and a footer, or
 * one notice with a button while the history is off. Each build takes the manager's clips, filters
 * them by the query and hands every row closures that go back to the manager by clip id. Those
 * closures hold the manager weakly, so a page left on screen does not keep it alive. Copies from a
 * click, the row menu or Ctrl and a digit meet in one closure, which also tells the result. The
 * free functions turn clips and results into titles, messages and drag payloads.
 */
#include "features/clipboard/screens/ClipboardScreen.hpp"

#include <chrono>
#include <filesystem>
#include <utility>

#include "features/clipboard/ClipAge.hpp"
#include "kit/Glyph.hpp"
#include "kit/KeyNames.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/FileURL.hpp"
#include "platform/UnicodeText.hpp"
#include "tiles/ShelfTile.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using Kind = ClipboardManager::Kind;

namespace {

constexpr PaletteColor kLinkTile{10 / 255.0, 132 / 255.0, 1, 0.22};
constexpr PaletteColor kCodeTile{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.16};

// With reduced motion the spring is shorter and its second value is 1; the list and the row's
// press make the same choice.
Animation rowSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84); }

// Whole milliseconds since the epoch, the fraction cut off. A clip's date and the current time
// both pass through here, so clipAgeLine compares like with like.
std::int64_t millis(platform::Clock::WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

// Puts a title on one line: "a\r\nb" becomes "a b" with one space, while two bare line feeds in a
// row leave two spaces inside the text.
std::string clipTitleLine(const std::string& title) {
  std::string line;
  line.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); ++i) {
    // The '\r' goes only when '\n' follows, since that '\n' supplies the space; the index check
    // keeps the look ahead inside the string.
    if (title[i] == '\r' && i + 1 < title.size() && title[i + 1] == '\n') continue;
    line += title[i] == '\n' ? ' ' : title[i];
  }
  // Blanks of any width off both ends.
  return std::string(platform::trimmedOfSpaces(line));
}

// The sentence to tell after a copy, or none when the clip was no longer in the history, in which
// case the page stays silent. The kind matters only for content that is gone.
std::optional<std::string> copyAgainMessage(ClipboardManager::CopyAgainResult result, Kind kind) {
  using R = ClipboardManager::CopyAgainResult;
  switch (result) {
    case R::copied: return "Copied";
    case R::contentGone:
      if (kind == Kind::image) return "That picture is gone from this Mac, so it left the history.";
      if (kind == Kind::file) return "Those files are gone from this Mac, so the clip left the history.";
      return "That clip had nothing left to copy, so it left the history.";
    case R::refused: return "The clipboard didn't take it. Try again.";
    case R::notInHistory: return std::nullopt;
  }
  // The switch has no default, so this return covers a value outside the four enumerators.
  return std::nullopt;
}

// Builds what a dragged row gives: file URLs for pictures and files, text for the rest. The clip
// is looked up by id first, so the payload follows the history as it is now; a clip that has left
// it falls back on the row's own copy. A payload with nothing in it is possible, for instance when
// a picture's file is gone.
DropPayload clipDragPayload(const ClipboardManager::Item& clip, const ClipboardManager& history) {
  const auto* current = history.history.item(clip.id);
  const auto& c = current ? *current : clip;
  DropPayload p;
  switch (c.kind) {
    case Kind::image:
      if (const auto file = history.pictureURL(c))
        if (auto url = platform::fileURLOfPath(file->string())) p.fileURLs.push_back(*url);
      break;
    case Kind::file:
      // value_or returns a vector by value, and the range-for keeps that temporary alive for the
      // whole loop. Paths that no longer exist are passed over: of three files with one deleted,
      // two are dragged.
      for (const auto& path : c.filePaths.value_or(std::vector<std::string>{})) {
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as missing instead of
        // throwing in the middle of a drag.
        if (!std::filesystem::exists(path, ec)) continue;
        if (auto url = platform::fileURLOfPath(path)) p.fileURLs.push_back(*url);
      }
      break;
    // Text, links, code and colours all travel as their stored text.
    default:
      if (c.text) p.text = *c.text;
  }
  return p;
}

// The square at the head of a row. One shape serves as tile, picture mask and colour swatch, so
// the corners agree: radius 7 at side 26, otherwise 6. It is hidden from accessibility because the
// row carries the label.
View ClipboardIcon::body(Ctx&) const {
  const Shape shape = Shape::roundedRect(side == 26 ? 7 : 6);
  // Each glyph's point size is scaled by its own factor and then set in the same 13 by 13 box.
  auto tile = [&](Glyph g, PaletteColor fill, PaletteColor ink) {
    return ZStack(Alignment::center(),
                  {View(shape.fill(fill)),
                   glyphs::view(g, 9.1 * glyphs::sizeFactor(g), 500, 13).frame(13, 13).foregroundColor(ink)});
  };
  View content;
  switch (item.kind) {
    case Kind::text: content = tile(Glyph::text, Palette::fill, Palette::inkSecondary); break;
    case Kind::link: content = tile(Glyph::globe, kLinkTile, Palette::blueLight); break;
    case Kind::file: content = tile(Glyph::doc, Palette::fill, Palette::inkSecondary); break;
    case Kind::code: content = tile(Glyph::code, kCodeTile, Palette::greenLight); break;
    case Kind::image:
      // Without a bitmap, as before the small picture has arrived, the picture glyph stands in at
      // the same size, so the row does not shift when the picture comes.
      if (auto bitmap = shelfBitmap(thumbnail))
        content = View(Image(bitmap, true, ContentMode::fill)).frame(side, side).clipShape(shape);
      else
        content = tile(Glyph::image, Palette::fill, Palette::inkSecondary);
      break;
    case Kind::color:
      // The swatch is drawn opaque from the clip's text. Text that clipColor cannot read as a
      // colour gets the plain text tile.
      if (const auto c = clipColor(item.text.value_or("")))
        content = View(shape.fill(Color{c->red, c->green, c->blue, 1})).overlay(shape.strokeBorder(Palette::clipWhite20, 1));
      else
        content = tile(Glyph::text, Palette::fill, Palette::inkSecondary);
      break;
  }
  return content.frame(side, side).accessibilityHidden(true);
}

// Builds one row in layers: content that takes no hits, a face behind it that takes clicks, and
// the pin button laid over both so that it gets its own clicks. `presses` counts clicks and
// `giving` holds the row slightly shrunk between a click and its return.
View ClipboardScreenRow::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  auto giving = ctx.state("giving", false);
  auto presses = ctx.state("presses", 0);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto spring = rowSpring(reduce);
  const auto line = clipTitleLine(title);
  const HalvoType titleType = item.kind == Kind::code ? mono(textStyle(11.5, HalvoType::Weight::medium, 1.3))
                                                      : HalvoType::label;
  HalvoType captionType = textStyle(11, HalvoType::Weight::regular, 1.2);
  View titleView = halvoType(Text(line).lineLimit(1).truncationMode(TruncationMode::tail), titleType)
                       .foregroundColor(Palette::ink);
  // Copied into locals because the timeline runs its closure again every 60 seconds, when this row
  // value may be gone.
  const auto clock = now;
  const auto app = item.app;
  const auto date = item.date;
  View caption = TimelineView(TimelineSchedule::periodic(60), [clock, app, date, captionType](double) {
    const auto at = clock ? clock() : platform::Clock::WallTime(std::chrono::system_clock::now().time_since_epoch());
    return halvoType(Text(clipAgeLine(app, millis(date), millis(at))).lineLimit(1), captionType)
        .foregroundColor(Palette::inkTertiary);
  });
  View copiedLine = HStack(VAlign::center, 4,
                           {glyphs::view(Glyph::check, 11, 600, 11).frame(11, 11).accessibilityHidden(true),
                            halvoType(Text("Copied").lineLimit(1), captionType)})
                        .foregroundColor(Palette::green);
  // Both lines are present all the time in a box 14 high, and `copied` only swaps their opacity
  // and a shift of 4. The row therefore keeps its height while they trade places.
  View second = ZStack(Alignment::leading(), {caption.opacity(copied ? 0 : 1).offset(0, copied ? -4 : 0),
                                              copiedLine.opacity(copied ? 1 : 0).offset(0, copied ? 0 : 4)})
                    .frame(FrameSpec{}.maxWidth(infinity).minHeight(14).maxHeight(14).alignment(Alignment::leading()));
  View column = VStack(HAlign::leading, 2, {titleView, second})
                    .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()));
  // The chord the screen answers (Ctrl and the row's digit), drawn as the desktop writes it.
  std::string chord;
  // Rows without a number, or whose digit has no key code, keep an empty chord. The badge still
  // takes its minimum width of 19, so the titles end at the same place.
  if (number)
    if (const auto key = KeyNames::keyCodeNamed(std::to_string(*number)))
      chord = KeyNames::current().text({*key, shortcut_masks::control});
  View badge = halvoType(Text(chord).lineLimit(1),
                         textStyle(10.5, HalvoType::Weight::medium))
                   .foregroundColor(Palette::inkTertiary)
                   .padding(Edge::horizontal, 5)
                   .frame(FrameSpec{}.minWidth(19));
  // The clear 28 by 28 square reserves room for the pin button, which is 28 wide and inset by the
  // same 8 from the trailing edge. Change these sizes together, or the badge and the pin will
  // overlap.
  View content = HStack(VAlign::center, 12,
                        {View(ClipboardIcon{item, thumbnail, 26}), column, badge, View(Palette::clear).frame(28, 28)})
                     .padding(8)
                     .allowsHitTesting(false);
  // The copy at once; then the row gives a little on its own quick spring and comes back.
  const Animation give = reduce ? Animation::spring(0.16, 1) : Animation::spring(0.24, 0.62);
  // Also used by the menu's "Copy again" and the accessibility action, so all three copy and
  // animate alike. Raising `presses` changes the key of the task below, which brings the row back.
  auto click = [copy = copy, giving, presses, give] {
    if (copy) copy();
    withAnimation(give, [&] { giving.set(true); });
    presses.set(presses.get() + 1);
  };
  auto menu = [show = showMenu, click, pin = pin, remove = remove, pinned = item.pinned] {
    if (!show) return;
    show(ShelfMenu{{"Copy again", click, {}},
                   {pinned ? "Unpin" : "Pin", pin, {}},
                   ShelfMenuItem::separator(),
                   {"Delete", remove, {}}});
  };
  const PaletteColor pinInk = item.pinned ? Palette::orange : Palette::inkTertiary.opacity(hovering.get() ? 0.36 : 0.216);
  // The row's hover sets the ink; a press shows nothing.
  GlyphButton pinGlyph{Glyph::pin, item.pinned ? "Unpin" : "Pin", 13, Font::medium, pinInk, std::nullopt, 28, Shape::roundedRect(8),
                       std::nullopt, [pin = pin] {
                         if (pin) pin();
                       }};
  pinGlyph.glyphPoints = 13;
  View pinButton = View(std::move(pinGlyph)).id(ViewId("clip.pin." + item.id.toString()));
  // The copied tint wins over the hover tint, as the pointer is usually still on the row just
  // clicked.
  const Color ground = copied ? Color(Palette::green.opacity(0.12))
                       : hovering.get() ? Color(Palette::hairline)
                                        : Color(Palette::whiteClear);
  // The full rectangle is the hit area, so clicks in the rounded corners and the gaps between the
  // texts count too.
  View face = content.frame(FrameSpec{}.maxWidth(infinity))
                  .background(Shape::roundedRect(12).fill(ground))
                  .contentShape(Shape::rect())
                  .onTapGesture(click)
                  .onSecondaryClick(menu);
  // The notch's pointer is its hover bus, not the panel's own hover.
  View row = kitHover(face, true, false, [hovering](bool in) { hovering.set(in); })
                 .help("Copy again")
                 .onDragSource([payload = dragPayload] { return payload ? payload() : DropPayload{}; },
                               [done = dragged](bool accepted) {
                                 if (done) done(accepted);
                               })
                 .overlay(pinButton.padding(Edge::trailing, 8), Alignment::trailing())
                 .animation(spring, std::tuple<bool, bool>(hovering.get(), copied))
                 .scaleEffect(giving.get() ? 0.985 : 1)
                 .task(presses.get(), [giving, give, pressed = presses.get()](TaskScope& t) {
                   // The count is 0 when the row is first built, and the check keeps that from
                   // starting an animation; after a click the row returns 0.13 seconds later.
                   if (pressed > 0) t.after(0.13, [giving, give] { withAnimation(give, [&] { giving.set(false); }); });
                 })
                 .accessibilityLabel(line);
  // The id comes from the clip, not its position, so it still names the same row after a copy or a
  // pin moves it.
  return row.id(ViewId("clip.row." + item.id.toString()))
      .accessibilityAddTraits(AccessibilityTrait::button)
      .accessibilityDefaultAction(click);
}

View ClipboardScreen::body(Ctx& ctx) const {
  // Said on the notch's toasts where the page shows on a notch; else as the host gave.
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  // The toast is used while the notch's view model is alive and has one, otherwise the host's
  // `say`; with neither, the text is dropped.
  const auto tell = [own = say, weakVm](const std::string& text) {
    if (auto vm = weakVm.lock(); vm && vm->sayToast) vm->sayToast(text);
    else if (own) own(text);
  };
  auto query = ctx.state<std::string>("query", "");
  auto searching = ctx.state("searching", false);
  const bool reduce = ctx.env(env::reduceMotion);
  if (!clipboard) return EmptyView();
  const auto& items = clipboard->items.get();
  const bool on = clipboard->historyShown.get();
  const auto copiedID = clipboard->copiedItemID.get();
  const auto shown = clipboard->filter(items, query.get());
  std::weak_ptr<ClipboardManager> weak = clipboard;
  // The message uses the kind of the captured clip, because after contentGone the history no
  // longer has that clip to ask.
  auto copyWithMessage = [weak, tell](const ClipboardManager::Item& clip) {
    auto c = weak.lock();
    if (!c) return;
    const auto message = copyAgainMessage(c->copyAgain(clip.id), clip.kind);
    if (message) tell(*message);
  };

  // Ctrl and a digit copy one of the first nine shown, also while the field has the keys.
  std::vector<ClipboardManager::Item> numbered(shown.begin(), shown.begin() + std::min<std::ptrdiff_t>(kNumbered, std::ptrdiff_t(shown.size())));
  // Answers true for every Ctrl and digit from 1 to 9, even past the last row: with three clips,
  // Ctrl+7 copies nothing but does not reach the search field either. The list is the one captured
  // at this build, so digits match the badges on display.
  auto keysLayer = [numbered, copyWithMessage](const KeyEvent& e) {
    // The text must be exactly one byte before its first character is read below.
    if (e.key != Key::character || !e.has(Modifier::control) || e.has(Modifier::alt) || e.text.size() != 1) return false;
    const char d = e.text[0];
    if (d < '1' || d > '9') return false;
    // The digit becomes an index from zero: '3' gives 2, the third clip shown.
    const auto n = static_cast<std::size_t>(d - '1');
    if (n < numbered.size()) copyWithMessage(numbered[n]);
    return true;
  };

  std::vector<View> parts;
  if (!on) {
    SurfaceState off;
    off.kind = SurfaceState::Kind::empty;
    off.glyph = Glyph::copy;
    off.sentence = "The clipboard history is off.";
    off.action = SurfaceState::Action{"Turn it on", turnOn};
    parts.push_back(View(SurfaceStateView{off, SurfaceStateView::Layout::regular, std::nullopt})
                        .frame(FrameSpec{}.maxWidth(infinity).minHeight(246)));
  } else {
    HalvoSearchField field{"Search what you copied", query.binding(), keys};
    field.focus = searching.binding();
    parts.push_back(View(field).id(ViewId("clip.search")));
    const HalvoType noteType = textStyle(12.5, HalvoType::Weight::medium, 1.3);
    auto note = [&](std::string text) {
      return halvoType(Text(std::move(text)), noteType)
          .foregroundColor(Palette::inkTertiary)
          .padding(EdgeInsets{18, 8, 18, 8})
          .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()));
    };
    // An empty history is tested first, since it leaves `shown` empty as well and would otherwise
    // read as a search without matches.
    if (items.empty()) {
      parts.push_back(note("Anything you copy shows up here. Click one to copy it again."));
    } else if (shown.empty()) {
      std::string text = "Nothing matches \u201c";
      text += platform::trimmed(query.get());
      text += "\u201d.";
      parts.push_back(note(std::move(text)));
    } else {
      const auto& thumbs = clipboard->thumbnails.get();
      std::vector<View> rows;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& clip = shown[i];
        ClipboardScreenRow row;
        row.item = clip;
        row.title = clipboard->titleOf(clip);
        // The small picture is made off the main loop; the row shows the kind's tile until then.
        if (clip.kind == Kind::image)
          if (const auto t = thumbs.find(clip.id); t != thumbs.end()) row.thumbnail = t->second;
        // Numbers start at 1, so index 0 answers to Ctrl+1; rows from kNumbered on get none.
        if (i < static_cast<std::size_t>(kNumbered)) row.number = static_cast<int>(i) + 1;
        row.copied = copiedID == clip.id;
        // The clip is captured by value, since `shown` ends with this build while the row's
        // closures live on.
        row.copy = [copyWithMessage, clip] { copyWithMessage(clip); };
        row.pin = [weak, id = clip.id] {
          if (auto c = weak.lock()) c->togglePin(id);
        };
        row.remove = [weak, id = clip.id] {
          if (auto c = weak.lock()) c->remove(id);
        };
        // A drag that was not accepted is not passed on to the host.
        row.dragged = [done = droppedOut](bool accepted) {
          if (accepted && done) done();
        };
        row.dragPayload = [weak, clip] {
          auto c = weak.lock();
          return c ? clipDragPayload(clip, *c) : DropPayload{};
        };
        row.showMenu = showMenu;
        row.now = now;
        View built(row);
        // The request waits until the row appears; its answer lands in `thumbnails`, from which a
        // later build fills the row.
        if (clip.kind == Kind::image)
          built = built.onAppear([weak, clip] {
            if (auto c = weak.lock()) c->requestThumbnail(clip);
          });
        rows.push_back(built);
      }
      // The ids of all clips in display order serve as the animation's value. Copying the third
      // clip again moves its id and animates the list, while typing a query leaves the string as
      // it was.
      std::string order;
      for (const auto& c : items) order += c.id.toString();
      View list = ScrollView(ListRows(HAlign::center, 0, std::move(rows)), Axis::vertical);
      parts.push_back(Layout(ClipboardListCap{kListCap}, {list})
                          .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.84), order));
    }
    View privacy = HStack(VAlign::center, 6,
                          {glyphs::view(Glyph::lock, 12, 500, 12).frame(12, 12).accessibilityHidden(true),
                           halvoType(Text("Passwords and private copies are never kept").lineLimit(1),
                                     textStyle(11.5, HalvoType::Weight::medium))
                               .fixedSize()})
                       .foregroundColor(Palette::inkTertiary)
                       .layoutPriority(1);
    auto clearUnpinned = [weak, tell] {
      auto c = weak.lock();
      if (!c) return;
      // The rows go at once, without their leaving motion.
      withoutAnimation([&] { c->clearUnpinned(); });
      tell("Cleared. Pinned ones stay.");
    };
    parts.push_back(HStack(VAlign::center, 10,
                           {privacy, Spacer(0), View(LinkButton{"Clear all but pinned", std::nullopt, clearUnpinned})
                                                    .fixedSize()
                                                    .id(ViewId("clip.clearUnpinned"))}));
  }
  // Asked both when the page appears, for a request made earlier, and whenever the request count
  // moves, for one made while it shows. answer() clears the request, so whichever comes first
  // focuses the field and the other does nothing.
  auto focusObject = focus;
  auto answer = [focusObject, searching] {
    if (focusObject && focusObject->answer()) searching.set(true);
  };
  // The key handler sits on the whole page and is asked first, which lets Ctrl and a digit work
  // during typing; keys it answers false to go on to the field.
  View page = VStack(HAlign::leading, 10, std::move(parts))
                  .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
                  .onKeyPressFirst(keysLayer)
                  .onAppear(answer);
  if (focusObject) page = page.onChange<std::int64_t>(focusObject->requests.get(), [answer](const std::int64_t&, const std::int64_t&) { answer(); });
  return page;
}

}  // namespace halvo
