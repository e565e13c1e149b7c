/*
 * Draws the Cloud card at four sizes and feeds it from the shared Cloud objects. The drawing half
 * is a plain value: small pure functions turn an account state, a list and a keep in progress into
 * a headline, rows and texts, and the face lays them out. The live half reads the store and list
 * at each drawing, fills that value in and attaches the click, the drop, the list's loading and
 * its reload after a keep. An empty keep callback means drops are not taken, and the face tests it
 * for the highlight as well as for the drop itself. The row area needs two passes, since it must
 * be measured before it knows how many rows fit.
 */
#include "widgets/media/CloudWidget.hpp"

#include <algorithm>

#include "cloud/CloudList.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/screens/CloudScreen.hpp"
#include "cloud/screens/CloudScreenControls.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/DropFiles.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetFillList.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using K = CloudWidgetFace::State::Kind;

namespace {

// The list is asked again when its answer is older than this, seconds.
constexpr std::int64_t kWidgetListMaxAge = 60;

const WidgetLabel kLabel{"Cloud", Glyph::cloud};

View words(const std::string& text, double size, W weight, std::optional<PaletteColor> ink, double lineHeight = 1.0) {
  return textStyle(size, weight, lineHeight, 0, ink).apply(Text(text));
}

// "2.0 GB" reads "2 GB", its spaces unbreakable. Built piece by piece: g++ 12 at -O3 warns
// falsely of overlap on a short string's replace.
std::string withNoBreakSpaces(const std::string& s) {
  // For "2.0 GB" the 2 is copied, then ".0 " matches at index 1 and becomes one unbreakable space,
  // and reading goes on at the G. "2.5 GB" has no such match, so just its space changes. "10.0 GB"
  // gives "10 GB", because the match starts at the point and leaves the first zero alone.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Near the end compare sees fewer than three characters and reports a difference, so the test
    // needs no bounds check of its own.
    if (s.compare(i, 3, ".0 ") == 0) {
      out += "\u00a0";
      // Two characters are skipped here and the loop's own step skips the third.
      i += 2;
    } else if (s[i] == ' ') {
      out += "\u00a0";
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Reserved bytes may exceed the quota, for instance 120 of 100, and the clamp then gives 0 instead
// of a negative size. The headline and the drop highlight both use this, so they name the same
// amount.
std::int64_t freeBytes(const CloudWire::Me& me) { return std::max<std::int64_t>(0, me.ent.quotaBytes - me.usage.reservedBytes); }

// One kept item: the Cloud list's row at the widget's 11.5-point name, when it was kept
// (or its size) below, and no share pill.
View itemRow(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone, double icon) {
  // When cloudKeptWhen has no text for the item, its size takes the second line, so that line is
  // never left out.
  const std::string sub = cloudKeptWhen(item.keptAt, nowMs, zone).value_or(formatByteCount(item.bytes));
  return View(CloudItemRow{item, sub, icon, 11.5, nullptr});
}

}  // namespace

// The first drawing has a height of 0 and shows the fallback count. onFrame then stores the
// measured height, and the state change brings a second drawing with the rows that really fit.
View CloudWidgetRows::body(Ctx& ctx) const {
  auto height = ctx.state("height", 0.0);
  // The plan divides the rows into those to draw and a count for the "more" line; nothing here
  // works out the fit a second time.
  const auto plan = WidgetListFill::plan(static_cast<long long>(rows.size()), rowHeight, height.get(), 0, 0, kFallbackRows);
  std::vector<View> shown;
  // Each row is held to exactly `rowHeight`, the same value the plan counted with. A row drawn
  // taller would make the plan's count wrong.
  for (long long i = 0; i < plan.shown; ++i)
    shown.push_back(row(rows[std::size_t(i)]).frame(std::nullopt, rowHeight).frame(FrameSpec().maxWidth(infinity)).id(ViewId(rows[std::size_t(i)].id())));
  // Drawn for a remainder of at least one, so a list that fits completely ends without it. Its id
  // is fixed, so a change of the count updates the same line.
  if (plan.more >= 1) shown.push_back(View(WidgetMoreLine{plan.more, 2}).id(ViewId("more")));
  // The area is measured at the height it is given, never at its rows'.
  return VStack(HAlign::leading, 0, std::move(shown))
      .frame(FrameSpec().maxWidth(infinity).minHeight(0).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onFrame([height](Rect r) {
        // Written only when the height differs. Storing it on every report would ask for another
        // drawing each time, which reports its frame again.
        if (r.height() != height.get()) height.set(r.height());
      });
}

// The prefix keeps a keep in progress apart from a kept item: for the item "a1" the rows are
// "keep-a1" and "a1". When the keep finishes, the one row is therefore replaced by the other
// instead of being changed in place.
std::string CloudWidgetFace::Row::id() const {
  if (const auto* k = std::get_if<CloudKeepProgress>(&value)) return "keep-" + k->itemId;
  // The variant has two alternatives and the first was ruled out above, so std::get can't throw
  // here.
  return std::get<CloudShelfItem>(value).id;
}

// The sign-in is judged before the record, so a record still held after signing out isn't shown. A
// failed list counts only for an account; while the record is missing the face says that it is
// asking.
CloudWidgetFace::State CloudWidgetFace::stateOf(bool signedIn, const std::optional<CloudWire::Me>& me, bool listFailed) {
  if (!signedIn) return {K::signedOut, std::nullopt, false};
  if (!me) return {K::asking, std::nullopt, false};
  return {K::account, me, listFailed};
}

// Returns empty texts for any state without an account, and also when cloudStorageSummary has
// nothing to say.
CloudWidgetFace::Headline CloudWidgetFace::headlineOf(const State& state) {
  if (state.kind != K::account || !state.me) return {};
  const auto summary = cloudStorageSummary(*state.me);
  if (!summary) return {};
  const std::string over = " over";
  // An account over its quota is recognised by the summary's right text ending in " over". That
  // text then becomes the headline, the left text goes below it and the warning is set. The length
  // is tested first, because the subtraction would wrap round for a text shorter than five
  // characters. A change of the summary's wording has to be made here too.
  if (summary->right.size() >= over.size() && summary->right.compare(summary->right.size() - over.size(), over.size(), over) == 0)
    return {summary->right, summary->left, true};
  // The quota's own spaces are made unbreakable, so a line can break between the words but not
  // inside the size. A quota formatted as "2.0 GB" reads "free of 2 GB".
  std::string of = "free of ";
  of += withNoBreakSpaces(formatByteCount(state.me->ent.quotaBytes));
  return {formatByteCount(freeBytes(*state.me)), std::move(of), summary->warn};
}

// An item still being kept may already be in the list, and it would then show twice. With "b"
// being kept and a, b and c in the list, the rows are the keep of b, then a and c in the order
// cloudNewestKept gives.
std::vector<CloudWidgetFace::Row> CloudWidgetFace::rowsOf(const std::vector<CloudShelfItem>& items,
                                                          const std::optional<CloudKeepProgress>& keeping) {
  std::vector<Row> rows;
  if (keeping) rows.push_back({*keeping});
  for (const auto& item : cloudNewestKept(items))
    if (!keeping || item.id != keeping->itemId) rows.push_back({item});
  return rows;
}

// After a failure the sentence ends with a time when one is known and otherwise with "tries again
// soon." The zone is used just for writing out that time.
std::string CloudWidgetFace::emptyText(bool failed, std::optional<std::int64_t> retryAt, std::string_view zone) {
  if (!failed) return "Nothing kept yet. Drop a file here to keep it.";
  std::string s = "Halvo Cloud isn't answering. Halvo tries again";
  if (retryAt) {
    s += " at ";
    s += cloudTimeText(*retryAt, zone);
  } else {
    s += " soon";
  }
  s += ".";
  return s;
}

// Picks the layout in two steps: any state without an account gets one shared prompt, then each
// size has its own arrangement. The button and the drop layer are put round the result afterwards,
// so they are the same for all of them.
View CloudWidgetFace::body(Ctx& ctx) const {
  auto hot = ctx.state("hot", false);
  const bool small = size == WidgetSize::small;
  const Headline head = headlineOf(state);
  // Kept apart from `head` because the layouts use parts of it that the headline drops, such as
  // the fractions. It is empty without an account, and each use below allows for that.
  const auto summary = state.kind == K::account && state.me ? cloudStorageSummary(*state.me) : std::nullopt;

  // Kept files and the trash are drawn as one filled length: fractions of 0.5 and 0.1 fill 0.6 of
  // the bar. The large size hands over the whole summary instead.
  auto usageBar = [&] {
    const double kept = summary ? summary->keptFraction + summary->trashFraction : 0;
    return View(CloudBar{kept, 0, head.warn, 4, Palette::fill}).padding(Edge::top, 8);
  };
  auto bigText = [&] { return words(head.big, 20, W::semibold, head.warn ? Palette::orange : Palette::ink).lineLimit(1); };
  auto smallText = [&] { return words(head.small, 11, W::regular, Palette::inkTertiary).lineLimit(1); };
  // Draws the rows, or the sentence for an empty list. A failed load is therefore told just when
  // there are no rows; with older items at hand they stay on show. Icon and row height come from
  // each layout, as each has a different space to fill.
  auto listArea = [&](double icon, double rowHeight) -> View {
    const auto rows = rowsOf(items, keeping);
    if (rows.empty())
      return words(emptyText(state.failed, retryAt, zone), 11, W::regular, Palette::inkTertiary, 1.3)
          .fixedSize(false, true)
          .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
    // The time and zone are copied because the row builder is called later, when CloudWidgetRows
    // draws itself. Capturing them through this face would tie the builder to an object that may
    // be gone by then.
    const auto now = nowMs;
    const std::string z = zone;
    return View(CloudWidgetRows{rows, rowHeight, [icon, now, z](const Row& r) {
      if (const auto* k = std::get_if<CloudKeepProgress>(&r.value)) return View(CloudKeepRow{*k, 0, icon, 11.5, nullptr});
      return itemRow(std::get<CloudShelfItem>(r.value), now, z, icon);
    }});
  };

  View content = EmptyView();
  // Signed out and asking share the layout and differ in one sentence. Small cards align it to the
  // leading edge, the others centre it.
  if (state.kind != K::account) {
    const std::string title = state.kind == K::signedOut ? "Sign in to keep files in Cloud" : "Asking Halvo Cloud\u2026";
    const HAlign along = small ? HAlign::leading : HAlign::center;
    const Alignment frameAlign = small ? Alignment::leading() : Alignment::center();
    content = VStack(HAlign::leading, 0,
                     {View(kLabel), Spacer(0),
                      VStack(along, 4,
                             {glyphs::view(Glyph::cloud, glyphs::sizeFactor(Glyph::cloud) * 12.6, 500, 18)
                                  .frame(18, 18)
                                  .foregroundColor(Palette::inkTertiary)
                                  .accessibilityHidden(true),
                              words(title, 11.5, W::semibold, Palette::inkSecondary)
                                  .multilineTextAlignment(small ? TextAlignment::leading : TextAlignment::center)
                                  .fixedSize(false, true)})
                          .frame(FrameSpec().maxWidth(infinity).alignment(frameAlign)),
                      Spacer(0)});
  } else if (small) {
    // On the small card a headline too wide gives way down to 70 % of its size, then is cut.
    content = VStack(HAlign::leading, 0, {View(kLabel), Spacer(0), bigText().minimumScaleFactor(0.7), smallText(), usageBar()});
  } else if (size == WidgetSize::medium) {
    // The summary's right text stands in the title row, so this size doesn't use the large
    // headline. Without a summary the text is empty and the bar stands at 0.
    content = VStack(HAlign::leading, 8,
                     {HStack(VAlign::center, 6,
                             {View(kLabel), Spacer(0),
                              words(summary ? summary->right : std::string(), 11, W::medium,
                                    head.warn ? Palette::orange : Palette::inkSecondary)
                                  .lineLimit(1)})
                          .frame(FrameSpec().maxWidth(infinity).minHeight(14)),
                      View(CloudBar{summary ? summary->keptFraction + summary->trashFraction : 0, 0, head.warn, 4, Palette::fill}),
                      listArea(24, 30)});
  } else if (size == WidgetSize::large) {
    // The meters are added one by one, and a missing one leaves no gap. The list area comes last
    // and takes the height left over, so it fits more rows when a meter is absent.
    std::vector<View> column{View(kLabel).frame(FrameSpec().minHeight(14))};
    if (summary) column.push_back(View(CloudStorageBar{*summary, CloudMeterStyle::panel, 11}));
    if (state.me)
      if (auto reading = cloudReadAllowanceSummary(*state.me, zone)) column.push_back(View(CloudReadMeter{*reading, CloudMeterStyle::panel}));
    column.push_back(listArea(28, 36));
    content = VStack(HAlign::leading, 10, std::move(column));
  } else {
    // The left column is fixed at 190 points wide, and the list takes what remains beyond the
    // half-point divider.
    View left = VStack(HAlign::leading, 0, {View(kLabel), Spacer(0), bigText(), smallText(), usageBar()})
                    .frame(190, std::nullopt, Alignment::topLeading())
                    .frame(FrameSpec().maxHeight(infinity));
    View right = VStack(HAlign::leading, 6,
                        {View(WidgetLabel{"Newest", std::nullopt}).frame(FrameSpec().minHeight(14)), listArea(26, 32)})
                     .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
    content = HStack(VAlign::top, 14, {left, View(Color(Palette::fill)).frame(0.5, std::nullopt).frame(FrameSpec().maxHeight(infinity)), right});
  }

  // The button's spoken label is given the storage texts, since it is set on the button as a
  // whole. Without a summary it is just "Cloud".
  std::string a11y = "Cloud";
  if (summary) {
    a11y += ", ";
    a11y += summary->left;
    a11y += ", ";
    a11y += summary->right;
  }
  // The seat's own size: a button proposes no height to its label, and the rows fit to it.
  View label = content.padding(12).frame(width(size), height(size), Alignment::topLeading()).contentShape(Shape::rect());
  View face = Button(label, open).buttonStyle(PressStyle{0.94}).accessibilityLabel(a11y);

  // The callback is tested again here, because the page may go into arranging while a drag is over
  // the card; the flag alone would leave the highlight on.
  const bool lit = hot.get() && static_cast<bool>(keep);
  std::vector<View> highlight{
      glyphs::view(Glyph::cloudUp, (small ? 26 : 30) * 0.7, 400, small ? 26 : 30)
          .frame(small ? 26 : 30, small ? 26 : 30)
          .foregroundColor(Palette::blue)
          .accessibilityHidden(true),
      words("Keep in Cloud", 12, W::semibold, Palette::ink)};
  // The free space is added only for an account; otherwise the overlay has its glyph and words
  // alone.
  if (state.kind == K::account && state.me)
    highlight.push_back(words(formatByteCount(freeBytes(*state.me)) + " free", 10.5, W::regular, Palette::inkSecondary));
  // The overlay is always in the stack and shown by its opacity, so its appearance doesn't alter
  // the layout. It takes no hits, which leaves clicks to the button under it.
  View over = VStack(HAlign::center, 6, std::move(highlight))
                  .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
                  // Over a ground of its own: the faint fill alone leaves the face's texts drawn
                  // under its words.
                  .background(ZStack({View(Shape::roundedRect(14, true).fill(Palette::surfaceRaised)),
                                      View(Shape::roundedRect(14, true).fill(Palette::fill)),
                                      View(Shape::roundedRect(14, true).strokeBorder(Palette::blue, 1.5))}))
                  .opacity(lit ? 1 : 0)
                  .allowsHitTesting(false);

  // The drop and targeting closures run after this body, so they hold a copy of the callback
  // instead of reaching back into the face.
  const Keep k = keep;
  // The highlight shows only while a drop would be taken.
  Binding<bool> targeted([hot] { return hot.get(); }, [hot, k](bool on) { hot.set(on && static_cast<bool>(k)); });
  // Without a callback the drop is turned down by returning false. Once the payload has been read
  // the answer is true, whether or not files came out of it; the refused ones are logged with
  // their reasons.
  return ZStack({face, over}).onDrop({DropType::fileURL}, targeted, [k](const DropPayload& payload, Point) {
    if (!k) return false;
    std::vector<std::filesystem::path> files;
    // Only this host's files; anything else is left out (and logged by the reader).
    const UriList read = readDroppedURLs(payload.fileURLs, localHostName());
    for (const auto& why : read.refused) {
      std::string line = "Halvo Cloud: a dropped item was not kept (";
      line += why;
      line += ")";
      platform::Log::line(line);
    }
    for (const auto& f : read.files) files.emplace_back(f);
    // The callback is never run with an empty list, so a drop of refused items alone starts no
    // keep.
    if (!files.empty()) k(std::move(files));
    return true;
  });
}

namespace {
// Draws the face again when the sign-in's address changes: the address is read, not watched.
struct CloudWidgetSignInWatch {
  // Held for its lifetime: as long as this object exists the connection stays.
  platform::Subscription subscription;
};

// The live side: the snapshot of the shared Cloud objects, the list's loads, the keep.
struct CloudWidgetLive {
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<CloudScreenLive> live;
  View body(Ctx& ctx) const {
    // The dependencies are asked for at each drawing. Any of the clock, loop, list and sign-in
    // functions may be absent, and each use below has its own fallback.
    const auto& d = live->deps();
    CloudStore* store = d.store;
    const auto list = d.list;
    if (!store) return leastWidgetFace(WidgetKind::cloud, size);
    const bool editing = ctx.env(kitenv::isEditingSpace);
    auto vm = ctx.envObjectPtr<NotchViewModel>();
    std::weak_ptr<NotchViewModel> weakVm = vm;
    const auto me = store->me.get();
    const auto keeping = store->keeping.get();
    CloudWidgetFace face;
    face.size = size;
    // The sign-in's address, as every drawing may ask: no keychain read on the main loop.
    auto signInTick = ctx.state("signInTick", 0);
    // The watch is stored under a key in the context, so the connection outlasts this one drawing.
    // Its callback raises a counter, which is read just below so that the change brings a new
    // drawing; the number itself means nothing.
    ctx.object<CloudWidgetSignInWatch>("signInWatch", [&] {
      auto* w = new CloudWidgetSignInWatch;
      if (d.accountEmails)
        w->subscription = d.accountEmails->connect([signInTick](const std::optional<std::string>&) {
          signInTick.modify([](int& n) { ++n; });
        });
      return w;
    });
    (void)signInTick.get();
    // accountSignedIn is preferred when it is present, and then signedIn isn't consulted at all.
    // With neither function the answer is signed out.
    const bool hasAccount = d.accountSignedIn ? d.accountSignedIn() : d.signedIn && d.signedIn();
    // A missing list counts as not failed, so the face shows the sentence for nothing kept yet.
    face.state = CloudWidgetFace::stateOf(hasAccount, me, list && list->failure.get().has_value());
    if (list) {
      face.items = list->items.get();
      face.retryAt = list->retryAt.get();
    }
    face.keeping = keeping;
    face.nowMs = d.nowMs ? d.nowMs() : 0;
    face.zone = d.timeZone;
    // Holds the view model weakly, so a face that is still around doesn't keep it alive. A click
    // while the page is being arranged does nothing.
    face.open = [weakVm, editing] {
      if (editing) return;
      if (auto v = weakVm.lock()) (void)v->openTab(WidgetKind::cloud);
    };
    // While the page is arranged the callback is left empty, and that alone switches off both the
    // highlight and the taking of files in the face.
    if (!editing) {
      std::weak_ptr<CloudScreenLive> weakLive = live;
      face.keep = [weakLive](std::vector<std::filesystem::path> urls) {
        // A keep that cannot start is the screen's handler's to log; the face shows nothing.
        if (auto l = weakLive.lock()) (void)l->keepFiles(std::move(urls));
      };
    }
    auto* loop = d.loop;
    std::weak_ptr<CloudList> weakList = list;
    // The list is fetched when the widget comes into view and again when the account record
    // arrives or goes; the run before is cancelled, and so is the last when the widget goes.
    const bool meSet = me.has_value();
    // The optional tells "no keep" apart from each stage, so the watch below also sees a keep
    // begin and end.
    const auto stage = keeping ? std::optional(keeping->stage) : std::nullopt;
    // Keyed on whether there is a record, not on its contents: a new usage figure doesn't start
    // another request, but a sign-in or sign-out does.
    return View(face)
        .task(meSet,
              [loop, weakList, store](TaskScope& scope) {
                auto l = weakList.lock();
                // Without a record nothing is asked. When it arrives the key changes from false to
                // true and this task runs again.
                if (!loop || !l || !store->me.peek()) return;
                auto stop = platform::spawn(*loop, l->refreshIfStale(kWidgetListMaxAge));
                scope.onCancel([stop]() mutable { stop.request_stop(); });
              })
        // A keep that reached kept brings the new item into the list; the reload is not the
        // view's and runs to its end.
        .onChange(stage, std::function<void(const std::optional<CloudKeepProgress::Stage>&,
                                            const std::optional<CloudKeepProgress::Stage>&)>(
                             [loop, weakList](const auto&, const std::optional<CloudKeepProgress::Stage>& now) {
                               // An empty optional is also unequal to `kept`, so a keep that ends
                               // and is cleared away causes no second load.
                               if (now != CloudKeepProgress::Stage::kept || !loop) return;
                               // Uses load() and not the age test above: a list fetched ten
                               // seconds ago would still count as fresh, and the new item would be
                               // missing from it.
                               if (auto l = weakList.lock()) platform::spawn(*loop, l->load());
                             }));
  }
};
}  // namespace

// Three things can be absent: the services, their Cloud function and the object it returns. Each
// case ends in the plain face, so the live part can rely on having an object.
View CloudWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto live = services && services->cloud ? services->cloud() : nullptr;
  if (!live) return leastWidgetFace(WidgetKind::cloud, size);
  return View(CloudWidgetLive{size, std::move(live)});
}

}  // namespace halvo
