/*
 * Draws the Cloud page and, over it, the sheet that makes a share link, and carries out what is
 * pressed or dragged there. CloudScreenPage reads the list, store and get-back centre through
 * CloudScreenLive's deps at each draw; row buttons and drags call back into CloudScreenLive
 * through weak pointers. Those calls become tasks on the run loop or, for sharing, a link model in
 * `linking`, which makes the page show CloudLinkSheet. The shared flag alive_ tells tasks and drag
 * promises that the live side was detached or destroyed.
 */
#include "app/CloudScreen.hpp"

#include <algorithm>

#include "cloud/CloudLink.hpp"
#include "cloud/CloudList.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/FileDrag.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

View words(std::string text, double size, HalvoType::Weight weight, PaletteColor ink) {
  HalvoType t;
  t.size = size;
  t.weight = weight;
  t.lineHeight = 1.25;
  t.ink = ink;
  return halvoType(Text(std::move(text)), t);
}

View pill(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// The clock handed in by the wiring wins, so row times follow the same clock as the list; the
// system clock serves a live side built without one. Milliseconds since the epoch either way.
std::int64_t nowOf(const CloudScreenLive::Deps& d) {
  if (d.nowMs) return d.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Passes an age limit and leaves the decision to the list, while reloadList() loads without one.
// The task shares ownership of the list, so a request under way keeps it alive even if detach()
// drops the screen's own reference meanwhile.
platform::Task<void> refreshList(std::shared_ptr<CloudList> list) { co_await list->refreshIfStale(kCloudScreenListMaxAgeSeconds); }

platform::Task<void> reloadList(std::shared_ptr<CloudList> list) { co_await list->load(); }

// The flag comes in weak: lock() fails once the CloudScreenLive is destroyed, and a false value
// means it was detached. Both are tested before `center` is touched, because that raw pointer
// keeps nothing alive. The item is taken by value, so the row it came from may be redrawn during
// the wait.
platform::Task<void> getBackTask(CloudGetBackCenter* center, CloudShelfItem item, std::weak_ptr<bool> alive) {
  auto held = alive.lock();
  if (!held || !*held) co_return;
  // No destination is named here, unlike a drag out, which hands on the path where the item was
  // dropped.
  const std::optional<std::filesystem::path> to;
  bool back = co_await center->getBack(item, to);
  (void)back;  // the centre's state says how it went
}

// Shares ownership of the model, so closing the sheet while a link is being made does not destroy
// the model under the task.
platform::Task<void> makeLinkTask(std::shared_ptr<CloudLinkModel> model) { co_await model->makeLink(); }

// The bar of a copy's parts: at least 1 in all.
View partsBar(std::int64_t copied, std::int64_t parts, double width) {
  // With 3 of 12 parts and a width of 388, the fraction is 0.25 and the bright capsule is 97 wide.
  // The floor of 1 avoids dividing by zero when no parts are known, and the clamp keeps a negative
  // count, or one past the total, inside the track. The accessibility value still gives the raw
  // numbers.
  const double total = double(std::max<std::int64_t>(parts, 1));
  const double fraction = std::clamp(double(copied) / total, 0.0, 1.0);
  return ZStack(Alignment::leading(), {Shape::capsule().fill(Color::white(0.12)).frame(width, 4),
                                       Shape::capsule().fill(Color::white(0.9)).frame(width * fraction, 4)})
      .accessibilityValue(std::to_string(copied) + " of " + std::to_string(parts));
}

}  // namespace

// ---- The screen's live side ----

CloudScreenLive::CloudScreenLive(Deps deps) : deps_(std::move(deps)) {}

// Tasks that copied the shared flag read false from here on; those that hold it weakly may find it
// gone.
CloudScreenLive::~CloudScreenLive() { *alive_ = false; }

// For an owner about to free what the raw store and centre pointers lead to, while views may still
// hold this object. The flag falls first, then the open sheet closes and the pointers are emptied.
// appeared(), keepFinished(), share(), getBack() and dragOut() test what they need and return
// early afterwards.
void CloudScreenLive::detach() {
  *alive_ = false;
  linking.set(nullptr);
  deps_.store = nullptr;
  deps_.list = nullptr;
  deps_.center = nullptr;
  deps_.shareLink = nullptr;
}

void CloudScreenLive::appeared() {
  if (!deps_.list || !deps_.loop) return;
  platform::spawn(*deps_.loop, refreshList(deps_.list));
}

// Loads whatever the list's age: a file that has just become kept could otherwise stay absent
// while the list still counts as fresh.
void CloudScreenLive::keepFinished() {
  if (!deps_.list || !deps_.loop) return;
  platform::spawn(*deps_.loop, reloadList(deps_.list));
}

// Setting `linking` is what opens the sheet: CloudScreenPage reads it at each draw and lays
// CloudLinkSheet over the page while it is not null.
void CloudScreenLive::share(const CloudShelfItem& item) {
  if (!deps_.shareLink) return;
  // A new model replaces one already shown.
  linking.set(deps_.shareLink(item));
}

void CloudScreenLive::getBack(const CloudShelfItem& item) {
  if (!deps_.center || !deps_.loop) return;
  platform::spawn(*deps_.loop, getBackTask(deps_.center, item, alive_));
}

// Promises a file instead of carrying one: the payload holds a name and a `deliver` function, and
// the download starts from that function once the receiver gives a path. Without a centre or a
// loop the payload comes back with no promise in it.
ui::DropPayload CloudScreenLive::dragOut(const CloudShelfItem& item) {
  ui::DropPayload payload;
  if (!deps_.center || !deps_.loop) return payload;
  // From here the id stands for the item: deliverTask() is given the id, and promises_ holds what
  // belongs to it.
  const std::uint64_t id = promises_.add(item);
  log("Halvo Cloud: drag out of item " + CloudGetBackCenter::shortItemId(item.id) +
      " began (nothing downloads until it is let go)");
  auto& out = OutboundDrag::shared();
  // Pairs with ended() in CloudDragOutSource's end callback. The change count hook is optional,
  // and 0 is passed without it.
  out.began(out.pasteboardChangeCount ? out.pasteboardChangeCount() : 0);
  std::weak_ptr<bool> alive = alive_;
  ui::FilePromiseOut promise;
  promise.fileName = CloudDragOut::shownName(item);
  // The receiver may call this well after the drag began, when this object may be gone. `this` is
  // therefore used only after the weak flag has been locked and found true; otherwise the receiver
  // is answered false straight away.
  promise.deliver = [this, alive, id](const std::string& path, std::function<void(bool)> answer) {
    auto held = alive.lock();
    if (!held || !*held) {
      answer(false);
      return;
    }
    platform::spawn(*deps_.loop, deliverTask(id, path, std::move(answer)));
  };
  payload.promise = std::move(promise);
  return payload;
}

// The flag is copied as a shared pointer before the wait, so it can be read afterwards even if the
// object has been destroyed; reading the member alive_ at that point would touch freed memory.
// Path and answer are taken by value because the task outlives the call that started it.
platform::Task<void> CloudScreenLive::deliverTask(std::uint64_t id, std::string path, std::function<void(bool)> answer) {
  auto alive = alive_;
  const std::filesystem::path dropped = path;
  std::optional<CloudPromiseError> error = co_await promises_.deliver(id, *deps_.center, dropped);
  if (!*alive) co_return;
  if (error) log("Halvo Cloud: drag out answered the receiver with error " + std::to_string(error->code));
  answer(!error);
}

// ---- Views ----

View CloudDragOutSource::body(Ctx&) const {
  const std::string shown = CloudDragOut::shownName(item);
  // The drag callbacks can be called after this draw, so they hold the live side weakly and the
  // item by value. With the live side gone the drag gets an empty payload.
  std::weak_ptr<CloudScreenLive> weak = live;
  auto dragged = std::make_shared<std::optional<std::uint64_t>>();
  const CloudShelfItem of = item;
  return content.contentShape(Shape::rect())
      .onTapGesture(tap)
      .onDragSource(
          [weak, of]() -> DropPayload {
            auto l = weak.lock();
            return l ? l->dragOut(of) : DropPayload{};
          },
          [](bool) {
            // dragOut() can return an empty payload without having called began(), so the drag is
            // ended only if it is marked as running.
            if (OutboundDrag::shared().running.peek()) OutboundDrag::shared().ended();
          })
      .help("Drag " + shown + " to Finder or the desktop to get it back there");
}

// Picks one of two sentences by comparing the size with what is left this month. With 10 allowed,
// 4 used and 8 to share, 6 are left; 6 < 8, so the link is said to use the month up. A size equal
// to what is left gets the ordinary sentence, as the test is strict.
std::string CloudLinkSheet::readingNote(std::int64_t bytes, const CloudWire::Usage& usage, std::string_view timeZone) {
  // Beyond 64 bits the figure is clamped rather than wrapped.
  const std::int64_t left = usage.readUsed < 0 && usage.readAllowance > INT64_MAX + usage.readUsed
                                ? INT64_MAX
                                : (usage.readAllowance < 0 && usage.readUsed > 0 && usage.readAllowance < INT64_MIN + usage.readUsed
                                       ? INT64_MIN
                                       : usage.readAllowance - usage.readUsed);
  // Use past the allowance gives a negative figure (10 allowed, 12 used: -2), which is shown as 0
  // left. The range tests come before the subtraction because signed overflow is undefined in C++.
  const std::int64_t shown = std::max<std::int64_t>(left, 0);
  if (shown < bytes)
    return "It's bigger than the " + formatByteCount(shown) +
           " left this month, so it's allowed once and uses the month up: new links after it wait until " +
           formatDayFromEpochMs(usage.readResetsAt, timeZone) + ".";
  return "It counts " + formatByteCount(bytes) + " once, however many people open it.";
}

// The phase picks the lower half: copying shows progress, copied shows the end date, and the other
// phases, making and failed among them, share the form with the length chips and buttons. Phase
// and length are read once at the top, so one draw does not mix two states.
View CloudLinkSheet::body(Ctx&) const {
  using Case = CloudLinkModel::Phase::Case;
  // The inner width is the sheet's 420 less the 16 of padding on both sides, so 388. partsBar()
  // needs it as a number to work out its filled part; change the padding and this together.
  constexpr double kWidth = 420, kInner = 420 - 32;
  const CloudShelfItem& item = model->item;
  const auto phase = model->phase.get();
  const CloudLinkLength chosen = model->length.get();
  const std::string name = item.name.value_or(cloudItemFallbackName(item));
  View title = VStack(HAlign::leading, 2,
                      {words("Share a link", 14, HalvoType::Weight::semibold, Palette::ink),
                       words(name + " \u00B7 " + formatByteCount(item.bytes), 11.5, HalvoType::Weight::regular, Palette::inkTertiary)
                           .lineLimit(1)
                           .truncationMode(TruncationMode::middle)});
  auto closeIt = close;
  std::shared_ptr<CloudLinkModel> m = model;
  platform::RunLoop* runs = loop;
  // Serves both the main button and the retry after a failure. It captures the model's shared
  // pointer and not `this`, since a press can come after this sheet value is gone. Without a loop
  // it does nothing.
  auto make = [m, runs] {
    if (runs) platform::spawn(*runs, makeLinkTask(m));
  };
  auto noteLine = [](const std::string& sentence, std::optional<View> button) {
    std::vector<View> parts{words(sentence, 11.5, HalvoType::Weight::medium, Palette::ink).fixedSize(false, true)};
    if (button) parts.push_back(*button);
    return HStack(VAlign::center, 8, std::move(parts));
  };
  std::vector<View> second;
  double spacing = 10;
  if (phase.kind == Case::copying) {
    spacing = 8;
    second = {words("Made on the server as a Drop: nothing uploads again.", 11.5, HalvoType::Weight::regular, Palette::inkSecondary),
              partsBar(phase.copied, phase.parts, kInner),
              words("Copying for the link: " + std::to_string(phase.copied) + " of " + std::to_string(phase.parts) + " parts", 11.5,
                    HalvoType::Weight::medium, Palette::ink),
              words("Big files copy over a day's budget. You can close this: the link starts working once every part is there.", 11,
                    HalvoType::Weight::regular, Palette::inkTertiary)
                  .fixedSize(false, true),
              HStack({Spacer(), pill("Close", HalvoButton::Kind::secondary(), closeIt)})};
  } else if (phase.kind == Case::copied) {
    spacing = 8;
    second = {words("Link copied. It works until " + phase.until + ".", 12, HalvoType::Weight::semibold, Palette::ink),
              words("The key is the part after the #, so it never reaches a server.", 11, HalvoType::Weight::regular,
                    Palette::inkTertiary),
              HStack({Spacer(), pill("Done", HalvoButton::Kind::primary(), closeIt)})};
  } else {
    std::vector<View> chips;
    for (CloudLinkLength length : allCloudLinkLengths()) {
      // A length past linkDaysMax is drawn in a dimmer ink, but its chip still sets the choice;
      // the `Works until` sentence is then left out.
      const bool allowed = cloudLinkLengthAllowed(length, model->linkDaysMax);
      const bool on = length == chosen;
      View label = words(cloudLinkLengthWords(length), 11, on ? HalvoType::Weight::semibold : HalvoType::Weight::regular,
                         allowed ? Palette::ink : Palette::inkTertiary)
                       .lineLimit(1)
                       .fixedSize()
                       .padding(EdgeInsets{0, 7, 0, 7})
                       .frame(std::nullopt, 22)
                       .background(Shape::roundedRect(6).fill(on ? Color::white(0.11) : Color::clear()));
      chips.push_back(Button(label, [m, length] { m->length.set(length); }).accessibilityLabel(cloudLinkLengthWords(length)));
    }
    std::vector<View> block{words("Works for", 11.5, HalvoType::Weight::medium, Palette::inkSecondary), HStack(4, std::move(chips))};
    // Taken afresh at each draw, so the end date in the form is a preview that moves on if the
    // sheet is drawn again later.
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (cloudLinkLengthAllowed(chosen, model->linkDaysMax))
      block.push_back(words("Works until " + cloudLinkUntilText(chosen, nowMs, {}) + ", then the page says it has ended.", 11.5,
                            HalvoType::Weight::regular, Palette::inkSecondary));
    const auto& usage = model->usage;
    // An allowance below 1 does not count as used up, although 0 used >= 0 allowed would hold.
    // With 10 allowed, 10 used is used up and 9 is not. A used-up month drops the reading note
    // here and gets the wait sentence further down.
    const bool usedUp = usage && usage->readAllowance >= 1 && usage->readUsed >= usage->readAllowance;
    if (usage && !usedUp)
      block.push_back(words(readingNote(item.bytes, *usage, {}), 11.5, HalvoType::Weight::regular, Palette::inkSecondary)
                          .fixedSize(false, true));
    block.push_back(words("It goes out as a normal Drop, made on our server from what you keep, so nothing uploads again. "
                          "They see Drop's link page.",
                          11, HalvoType::Weight::regular, Palette::inkTertiary)
                        .fixedSize(false, true));
    // A failure takes precedence over the wait sentence, so at most one of the two notes is drawn.
    if (phase.kind == Case::failed) {
      std::optional<View> button;
      if (phase.failure.action) {
        const std::string t = *phase.failure.action;
        // The button's title also decides what it does: `Done` closes the sheet and any other
        // title makes the link again. Rewording that action in the model therefore changes the
        // press as well.
        std::function<void()> run = t == "Done" ? closeIt : std::function<void()>(make);
        button = pill(t, HalvoButton::Kind::secondary(), run);
      }
      block.push_back(noteLine(phase.failure.sentence, button));
    } else if (usedUp) {
      block.push_back(noteLine(CloudLinkModel::waitText(usage, {}).sentence, std::nullopt));
    }
    // The making phase is drawn here too, told apart by the button's title, while canMake()
    // decides whether the button can be pressed.
    block.push_back(HStack(VAlign::center, 8,
                           {words("Anyone with the link can download it until then.", 11, HalvoType::Weight::regular,
                                  Palette::inkTertiary)
                                .fixedSize(false, true)
                                .layoutPriority(1),
                            Spacer(), pill("Cancel", HalvoButton::Kind::secondary(), closeIt),
                            pill(phase.kind == Case::making ? "Making the link" : "Copy link", HalvoButton::Kind::primary(), make)
                                .disabled(!model->canMake())}));
    second = std::move(block);
  }
  return VStack(HAlign::leading, 12, {title, VStack(HAlign::leading, spacing, std::move(second))})
      .padding(16)
      .frame(kWidth, std::nullopt, Alignment::topLeading())
      .background(Shape::roundedRect(18).fill(Color::white(0.07)))
      .background(Shape::roundedRect(18).fill(Color::rgb255(28, 28, 30)));
}

// A null list or centre, as after detach(), reads as an idle list with no items and no states, so
// the page still draws and shows the asking sentence.
View CloudScreenPage::body(Ctx&) const {
  const auto& d = live->deps();
  std::vector<View> column;
  column.push_back(words("Cloud", 15, HalvoType::Weight::semibold, Palette::ink));
  const std::vector<CloudShelfItem> kept = d.list ? d.list->keptItems() : std::vector<CloudShelfItem>{};
  const auto phase = d.list ? d.list->phase.get() : CloudList::Phase::idle;
  const auto failure = d.list ? d.list->failure.get() : std::nullopt;
  const auto states = d.center ? d.center->states.get() : std::map<std::string, CloudGetBackCenter::State>{};
  // Kept items win over phase and failure: a list that has items stays on screen while it is asked
  // for again, or after an ask has failed. The three branches before the rows are for an empty
  // list.
  if (kept.empty() && (phase == CloudList::Phase::idle || phase == CloudList::Phase::asking)) {
    column.push_back(words("Asking Halvo Cloud for your storage and what you keep\u2026", 12.5, HalvoType::Weight::regular,
                           Palette::inkSecondary)
                         .frame(FrameSpec{}.maxWidth(1e9).minHeight(80)));
  } else if (kept.empty() && failure) {
    column.push_back(words(failure->sentence, 12.5, HalvoType::Weight::regular, Palette::inkSecondary).fixedSize(false, true));
  } else if (kept.empty()) {
    column.push_back(VStack(HAlign::center, 6,
                            {glyphs::view(Glyph::cloud, 21, Font::medium, 24).accessibilityHidden(true),
                             words("Nothing kept yet", 13, HalvoType::Weight::semibold, Palette::ink),
                             words("Drag files here or press Add files, then get them back on any Mac. Names and contents are "
                                   "encrypted on this Mac; the server sees sizes and dates, never names.",
                                   12, HalvoType::Weight::regular, Palette::inkSecondary)
                                 .multilineTextAlignment(TextAlignment::center)
                                 .fixedSize(false, true)
                                 .frame(FrameSpec{}.maxWidth(420))})
                         .frame(FrameSpec{}.maxWidth(1e9)));
  } else {
    column.push_back(words(cloudListSummary(kept), 11.5, HalvoType::Weight::regular, Palette::inkTertiary));
    const std::int64_t now = nowOf(d);
    std::vector<View> rows;
    for (const CloudShelfItem& item : kept) {
      std::string second = cloudItemSubLine(item, now, d.timeZone);
      // A get-back state replaces the item's ordinary second line. One that is neither going nor
      // done and has no failure leaves that line as it was.
      if (auto it = states.find(item.id); it != states.end()) {
        using S = CloudGetBackCenter::State::Case;
        if (it->second.kind == S::going) second = "Getting it back\u2026";
        else if (it->second.kind == S::done) second = "Got back: " + it->second.url.filename().string();
        else if (it->second.failure) second = it->second.failure->sentence;
      }
      View face = HStack(VAlign::center, 10,
                         {glyphs::view(item.isFolder ? Glyph::finder : Glyph::doc, 15, Font::medium, 22)
                              .accessibilityHidden(true),
                          VStack(HAlign::leading, 2,
                                 {words(item.name.value_or(cloudItemFallbackName(item)), 12.5, HalvoType::Weight::medium,
                                        Palette::ink)
                                      .lineLimit(1)
                                      .truncationMode(TruncationMode::middle),
                                  words(second, 11, HalvoType::Weight::regular, Palette::inkTertiary).lineLimit(1)})
                              .layoutPriority(1),
                          Spacer()});
      std::weak_ptr<CloudScreenLive> weak = live;
      // The id comes from the item and not from its position, so a row keeps its identity when
      // items above it come or go.
      std::vector<View> row{View(CloudDragOutSource{item, {}, live, face}).id("cloud.row." + item.id)};
      row.push_back(pill("Get back", HalvoButton::Kind::secondary(), [weak, item] {
        if (auto l = weak.lock()) l->getBack(item);
      }));
      // Folders get no share button; getting back and dragging out are offered for both kinds.
      if (!item.isFolder)
        row.push_back(pill("Share link", HalvoButton::Kind::secondary(), [weak, item] {
          if (auto l = weak.lock()) l->share(item);
        }));
      rows.push_back(HStack(VAlign::center, 8, std::move(row)).padding(EdgeInsets{6, 8, 6, 8})
                         .background(Shape::roundedRect(10).fill(Color::white(0.05))));
    }
    column.push_back(ScrollView(VStack(HAlign::leading, 6, std::move(rows))).frame(FrameSpec{}.maxHeight(300)));
  }
  View screen = VStack(HAlign::leading, 10, std::move(column)).padding(16).frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::topLeading()));
  std::weak_ptr<CloudScreenLive> weak = live;
  screen = screen.onAppear([weak] {
    if (auto l = weak.lock()) l->appeared();
  });
  // A keep that ends kept while the screen is up brings its item into the list.
  using Stage = CloudKeepProgress::Stage;
  const auto& keeping = d.store ? d.store->keeping.get() : std::optional<CloudKeepProgress>{};
  // Flattened to an int, with -1 for no keep, so onChange has one plain value to compare. Reaching
  // kept reloads the list; further progress reports that leave the stage at kept do not.
  const int stage = keeping ? int(keeping->stage) : -1;
  screen = screen.onChange(stage, std::function<void(const int&, const int&)>([weak](const int&, const int& now) {
                             if (now != int(Stage::kept)) return;
                             if (auto l = weak.lock()) l->keepFinished();
                           }));
  const auto linking = live->linking.get();
  if (!linking) return screen;
  auto closing = [weak] {
    if (auto l = weak.lock()) l->closeSheet();
  };
  return ZStack(Alignment::center(), {screen, View(CloudLinkSheet{linking, closing, d.loop}).shadow(Color::black(0.33), 12)});
}

}  // namespace halvo
