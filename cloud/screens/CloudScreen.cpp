/*
 * Joins the Cloud list, the store and the get-back centre to one screen, and draws that screen
 * with its sheets. On each draw CloudScreenPage::body asks bodyNow for a snapshot of the observed
 * values, whose callbacks come back as act, keepFiles, runItemAct and dragOut. Slow work is
 * spawned as tasks on the run loop, and its results reach the screen through the observed values
 * or as a returned notice. The tasks and drag callbacks that can outlast the screen check the
 * shared alive_ flag or a weak pointer first. After detach the cleared dependencies turn most
 * calls into no-ops.
 */
#include "cloud/screens/CloudScreen.hpp"
#include "kit/controls/PressStyle.hpp"

#include <algorithm>

#include "cloud/CloudLink.hpp"
#include "cloud/CloudList.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudExportNames.hpp"
#include "kit/style/StyledText.hpp"
#include "pager/ScreenIntro.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/screens/CloudScreenControls.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

View words(std::string text, double size, HalvoType::Weight weight, PaletteColor ink) {
  return styledText(std::move(text), textStyle(size, weight, 1.25, 0, ink));
}

View pill(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return View(b).fixedSize();
}

// Milliseconds since the Unix epoch. A clock passed in the dependencies wins over the system
// clock, so every time the screen judges by can be set from outside.
std::int64_t nowOf(const CloudScreenLive::Deps& d) {
  if (d.nowMs) return d.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The shared pointer is taken by value so the list lives until the load ends, even when detach
// lets go of its own pointer meanwhile. reloadList and makeLinkTask hold their objects the same
// way.
platform::Task<void> refreshList(std::shared_ptr<CloudList> list) { co_await list->refreshIfStale(kCloudScreenListMaxAgeSeconds); }

platform::Task<void> reloadList(std::shared_ptr<CloudList> list) { co_await list->load(); }

// The centre is a plain pointer this task doesn't own, so the flag is looked at before the pointer
// is used: a screen detached between the spawn and the first step starts nothing. The item is a
// copy, because the caller's reference may be gone by then.
platform::Task<void> getBackTask(CloudGetBackCenter* center, CloudShelfItem item, std::weak_ptr<bool> alive) {
  auto held = alive.lock();
  if (!held || !*held) co_return;
  // Left empty: no destination is named here, and where the item lands is the centre's choice.
  const std::optional<std::filesystem::path> to;
  bool back = co_await center->getBack(item, to);
  (void)back;  // the centre's state says how it went
}

// Started on its own, so the act returns at once while the items come back.
platform::Task<void> getBackEachTask(CloudGetBackCenter* center, std::vector<CloudShelfItem> items, std::weak_ptr<bool> alive) {
  // Locking keeps only the flag alive, not the screen. Both tests are needed: the lock fails once
  // the flag itself is gone, and the value is false after detach while the screen object still
  // exists.
  auto held = alive.lock();
  if (!held || !*held) co_return;
  co_await center->getBackEach(std::move(items));
}

platform::Task<void> makeLinkTask(std::shared_ptr<CloudLinkModel> model) { co_await model->makeLink(); }

// The bar of a copy's parts: at least 1 in all.
View partsBar(std::int64_t copied, std::int64_t parts, double width) {
  // The floor of 1 keeps the division defined when no part count is known yet. With 3 of 12 parts
  // the fraction is 0.25, which fills 97 of the link sheet's 388 points; the clamp keeps the bar
  // inside its track when more parts are reported than expected.
  const double total = double(std::max<std::int64_t>(parts, 1));
  const double fraction = std::clamp(double(copied) / total, 0.0, 1.0);
  return ZStack(Alignment::leading(), {Shape::capsule().fill(Palette::wash12).frame(width, 4),
                                       Shape::capsule().fill(Color::white(0.9)).frame(width * fraction, 4)})
      .accessibilityValue(std::to_string(copied) + " of " + std::to_string(parts));
}

}  // namespace

// ---- The screen's live side ----

CloudScreenLive::CloudScreenLive(Deps deps) : deps_(std::move(deps)) {
  // An email present means signed in, and its absence means signed out. This follows later
  // changes, while appeared reads the state afresh each time the screen comes up.
  if (deps_.accountEmails) {
    std::weak_ptr<bool> alive = alive_;
    emails_ = deps_.accountEmails->connect([this, alive](const std::optional<std::string>& email) {
      if (!alive.expired()) signedIn.set(email.has_value());
    });
  }
  // The intro card needs the defaults for its gate; without them intro_ stays null and the screen
  // body is handed no intro.
  if (deps_.defaults) {
    intro_ = std::make_shared<ScreenIntroCardState>(ScreenIntro::cloud, ScreenIntroGate{deps_.defaults, deps_.log},
                                                    ScreenIntroGate::opener(deps_.openURL, deps_.log));
  }
}

// Tasks and drag callbacks share this flag, so one that still holds it reads false after the
// object is gone and doesn't touch its members.
CloudScreenLive::~CloudScreenLive() { *alive_ = false; }

// Unhooks the screen from its services while views may still hold the object. The flag goes down
// first, so work that resumes later stops at its own check; clearing attached takes the sheets off
// the next draw. The cleared pointers then meet the null checks at the head of the other methods.
// The loop, the defaults and the log stay in place.
void CloudScreenLive::detach() {
  *alive_ = false;
  attached.set(false);
  deps_.store = nullptr;
  deps_.list = nullptr;
  deps_.center = nullptr;
  deps_.shareLink = nullptr;
  deps_.exportCenter = nullptr;
  deps_.chooseFiles = nullptr;
  deps_.calls = {};
}

// Runs when the screen comes up and again when the account record arrives. Calling it twice is
// cheap, since refreshList asks only for a list older than the allowed age. The record is read
// with peek, as this is not a draw and needs no redraw when it changes.
void CloudScreenLive::appeared() {
  if (deps_.signedIn) signedIn.set(deps_.signedIn());
  if (!deps_.list || !deps_.loop) return;
  // Nothing is asked before the account record is known; its arrival asks again.
  if (!deps_.store || !deps_.store->me.peek()) return;
  platform::spawn(*deps_.loop, refreshList(deps_.list));
}

// Loads the list whatever its age, unlike appeared: a list fetched a moment ago would count as
// fresh and still lack the item just kept. Try now comes through here for the same reason.
void CloudScreenLive::keepFinished() {
  if (!deps_.list || !deps_.loop) return;
  platform::spawn(*deps_.loop, reloadList(deps_.list));
}

// Null when link sharing isn't wired; the caller then leaves the sheet as it is.
std::shared_ptr<CloudLinkModel> CloudScreenLive::linkFor(const CloudShelfItem& item) const {
  return deps_.shareLink ? deps_.shareLink(item) : nullptr;
}

void CloudScreenLive::getBack(const CloudShelfItem& item) {
  if (!deps_.center || !deps_.loop) return;
  platform::spawn(*deps_.loop, getBackTask(deps_.center, item, alive_));
}

// Describes the drag to the window system without fetching anything: the payload carries a
// promise, and the download starts when the receiver calls its deliver function. An empty payload,
// with no promise in it, comes back when the centre or the loop is missing.
ui::DropPayload CloudScreenLive::dragOut(const CloudShelfItem& item, OutboundDrag* out, const FileIcons* typeIcons) {
  ui::DropPayload payload;
  if (!deps_.center || !deps_.loop) return payload;
  // At most one drag is open at a time. One whose end was never reported is closed here, before
  // its id is overwritten and can no longer be reached.
  if (dragging_) promises_.dragEnded(*dragging_);
  const std::uint64_t id = promises_.add(item);
  dragging_ = id;
  log("Halvo Cloud: drag out of item " + CloudGetBackCenter::shortItemId(item.id) +
      " began (nothing downloads until it is let go)");
  // Zero stands in when no change count can be read.
  if (out) out->began(out->pasteboardChangeCount ? out->pasteboardChangeCount() : 0);
  std::weak_ptr<bool> alive = alive_;
  ui::FilePromiseOut promise;
  promise.fileName = CloudDragOut::shownName(item);
  // Each drag its own folder in the caches, so the receiver's URI names this drag's file.
  if (!deps_.dragCache.empty()) {
    // The drag's id comes before the item's, so dragging the same item twice gives two folders:
    // drags 7 and 8 start with "cloud-7-" and "cloud-8-". The item id is passed through
    // cleanExportName because it becomes part of a path.
    std::string folder = "cloud-";
    folder += std::to_string(id);
    folder += '-';
    folder += cleanExportName(item.id);
    promise.cachePath = (deps_.dragCache / folder / promise.fileName).string();
  }
  // Copied out because promise is moved into the payload below, while the deliver function must
  // still tell the cache path from one the receiver chose.
  const std::string cached = promise.cachePath;
  promise.deliver = [this, alive, id, cached](const std::string& path, std::function<void(bool)> answer) {
    // The flag is tested before this is used, since the receiver may ask long after the drag
    // began. A refusal is still answered, so the receiver isn't left waiting for a file.
    auto held = alive.lock();
    if (!held || !*held) {
      answer(false);
      return;
    }
    // The delivery counts as going into the cache only when the receiver asks for exactly the path
    // offered above. Without a cache folder the offered path is empty, and the first test keeps an
    // empty path from matching it.
    platform::spawn(*deps_.loop, deliverTask(id, path, !cached.empty() && path == cached, std::move(answer)));
  };
  // What follows the pointer: the icon of the item's type (a folder's for a folder).
  const std::string type = item.isFolder ? std::string("folder/") : FileIcons::typeKey(promise.fileName);
  // An icon already held is used first; the desktop's own is read only when there is none.
  if (typeIcons) promise.image = typeIcons->kept(type);
  if (!promise.image) promise.image = readDesktopFileTypeIcon(type, FileIcons::kPixels);
  payload.promise = std::move(promise);
  // Made only where it is let go outside the program: no window of ours is offered it.
  payload.outsideOnly = true;
  return payload;
}

// Clearing the id makes a second call do nothing, and lets dragOut see that no earlier drag is
// open.
void CloudScreenLive::dragEnded() {
  if (dragging_) promises_.dragEnded(*dragging_);
  dragging_.reset();
}

// The path and the answer are taken by value, as the deliver callback that started this returns
// long before the download ends.
platform::Task<void> CloudScreenLive::deliverTask(std::uint64_t id, std::string path, bool intoCache,
                                                 std::function<void(bool)> answer) {
  // A shared copy of the flag, held in the task itself: after the wait the object may be gone, and
  // alive_ could then no longer be read through it.
  auto alive = alive_;
  const std::filesystem::path dropped = path;
  std::optional<CloudPromiseError> error = co_await promises_.deliver(id, *deps_.center, dropped, intoCache);
  if (!*alive) co_return;
  if (error) log("Halvo Cloud: drag out answered the receiver with error " + std::to_string(error->code));
  // No error means the file was delivered, so an empty optional answers true.
  answer(!error);
}

// ---- Views ----

View CloudDragOutSource::body(Ctx& ctx) const {
  const std::string shown = CloudDragOut::shownName(item);
  // The closures below hold the screen weakly, so a row still on show doesn't keep it alive. A
  // drag that starts after it is gone gets an empty payload.
  std::weak_ptr<CloudScreenLive> weak = live;
  const CloudShelfItem of = item;
  // A press is a click until it moves beyond the drag's threshold, wherever it is let go
  // (past the row's edge too); once beyond, the drag has taken it and the release is no tap.
  DragGesture click;
  click.minimumDistance = 0;
  click.simultaneous = true;
  click.onEnded = [tap = tap](const DragValue&) {
    if (tap) tap();
  };
  return content.contentShape(Shape::rect())
      .onDrag(std::move(click))
      .onDragSource(
          [weak, of, out = ctx.env(facesenv::outboundDrag), types = ctx.env(facesenv::typeIcons)]() -> DropPayload {
            auto l = weak.lock();
            return l ? l->dragOut(of, out.get(), types.get()) : DropPayload{};
          },
          [weak, out = ctx.env(facesenv::outboundDrag)](bool) {
            // Ends the outbound drag only while it is marked as running, and does so apart from
            // the screen, so the mark is cleared even if the screen went away during the drag.
            if (out && out->running.peek()) out->ended();
            if (auto l = weak.lock()) l->dragEnded();
          },
          kCloudDragOutStartsBeyond)
      .help("Drag " + shown + " to Finder or the desktop to get it back there");
}

// Words what a new link costs the month's reading. With 5 GB allowed and 4 GB used, 1 GB is left:
// a 3 GB item gets the warning that it uses the month up, a 500 MB item the plain line. An item of
// exactly what is left still fits. The range tests add only numbers of opposite sign, so they
// can't overflow themselves.
std::string CloudLinkSheet::readingNote(std::int64_t bytes, const CloudWire::Usage& usage, std::string_view timeZone) {
  // Beyond 64 bits the figure is clamped rather than wrapped.
  const std::int64_t left = usage.readUsed < 0 && usage.readAllowance > INT64_MAX + usage.readUsed
                                ? INT64_MAX
                                : (usage.readAllowance < 0 && usage.readUsed > 0 && usage.readAllowance < INT64_MIN + usage.readUsed
                                       ? INT64_MIN
                                       : usage.readAllowance - usage.readUsed);
  // Use beyond the allowance makes the difference negative; it is shown as nothing left.
  const std::int64_t shown = std::max<std::int64_t>(left, 0);
  // No allowance is no meter: the reading never holds a link back, and there is no month to wait out.
  if (usage.readAllowance >= 1 && shown < bytes)
    return "It's bigger than the " + formatByteCount(shown) +
           " left this month, so it's allowed once and uses the month up: new links after it wait until " +
           formatDayFromEpochMs(usage.readResetsAt, timeZone) + ".";
  return "It counts " + formatByteCount(bytes) + " once, however many people open it.";
}

// Draws one of three layouts by the model's phase: the copy's progress, the copied link, or the
// form. The form also serves while the link is being made and after a failure, so the chosen
// length stays in view. Phase and length are read with get, so a change of either redraws the
// sheet.
View CloudLinkSheet::body(Ctx&) const {
  using Case = CloudLinkModel::Phase::Case;
  // The inner width takes off the 16 points of padding on each side, giving 388 for the parts bar.
  // A change to the padding below must be made here too.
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
  // Captures the model and the loop rather than the sheet, so the button's action works after this
  // view value is gone. Without a loop a press does nothing.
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
      // The limit shows only in the ink: a length beyond linkDaysMax can still be chosen, and the
      // "Works until" line is then left out.
      const bool allowed = cloudLinkLengthAllowed(length, model->linkDaysMax);
      const bool on = length == chosen;
      View label = kitChip(words(cloudLinkLengthWords(length), 11, on ? HalvoType::Weight::semibold : HalvoType::Weight::regular,
                                 allowed ? Palette::ink : Palette::inkTertiary)
                               .lineLimit(1)
                               .fixedSize(),
                           ChipStyle{22, 7, 7, 6}, on ? Palette::fill : Palette::clear);
      chips.push_back(Button(label, [m, length] { m->length.set(length); })
                          .buttonStyle(PressStyle{0.94})
                          .accessibilityLabel(cloudLinkLengthWords(length)));
    }
    std::vector<View> block{words("Works for", 11.5, HalvoType::Weight::medium, Palette::inkSecondary), HStack(4, std::move(chips))};
    // Read at each draw, so the end date shown counts from the last redraw and not from when the
    // sheet opened.
    const std::int64_t drawnAt =
        nowMs ? nowMs()
              : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (cloudLinkLengthAllowed(chosen, model->linkDaysMax))
      block.push_back(words("Works until " + cloudLinkUntilText(chosen, drawnAt, timeZone) + ", then the page says it has ended.", 11.5,
                            HalvoType::Weight::regular, Palette::inkSecondary));
    const auto& usage = model->usage;
    // An allowance below 1 means no meter, so it can never be used up. With 10 allowed and 10 read
    // the month is spent, and the reading note gives way to the wait text further down.
    const bool usedUp = usage && usage->readAllowance >= 1 && usage->readUsed >= usage->readAllowance;
    if (usage && !usedUp)
      block.push_back(words(readingNote(item.bytes, *usage, timeZone), 11.5, HalvoType::Weight::regular, Palette::inkSecondary)
                          .fixedSize(false, true));
    block.push_back(words("It goes out as a normal Drop, made on our server from what you keep, so nothing uploads again. "
                          "They see Drop's link page.",
                          11, HalvoType::Weight::regular, Palette::inkTertiary)
                        .fixedSize(false, true));
    // One note at most: a failure takes the place of the used-up text, since it tells about the
    // attempt just made.
    if (phase.kind == Case::failed) {
      std::optional<View> button;
      if (phase.failure.action) {
        const std::string t = *phase.failure.action;
        // The action is told apart by its wording: "Done" closes the sheet, and any other text
        // tries the link again. Rewording that button in the failure changes what it does here.
        std::function<void()> run = t == "Done" ? closeIt : std::function<void()>(make);
        button = cloudSmallButton(t, HalvoButton::Kind::secondary(), std::nullopt, run);
      }
      block.push_back(noteLine(phase.failure.sentence, button));
    } else if (usedUp) {
      block.push_back(noteLine(CloudLinkModel::waitText(usage, timeZone).sentence, std::nullopt));
    }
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
      .background(Shape::roundedRect(18).fill(Palette::hairline))
      .background(Shape::roundedRect(18).fill(Palette::surfaceRaised));
}

// ---- The host ----

namespace {

platform::Task<void> refreshMeTask(CloudStore* store) { co_await store->refreshMe(); }

// The locked pointer stays in this task until the act is over, so the screen object lives through
// every wait inside runItemAct. A screen already gone gives no notice.
platform::Task<std::optional<CloudScreenNotice>> runItemActTask(std::weak_ptr<CloudScreenLive> weak, CloudItemAct what) {
  auto live = weak.lock();
  if (!live) co_return std::nullopt;
  std::optional<CloudScreenNotice> notice = co_await live->runItemAct(std::move(what));
  co_return notice;
}

}  // namespace

// Carries out a press on the banner. Each kind handled early returns by itself; what is left is an
// account act, named by what.account, so a new kind needs its own branch before that part.
void CloudScreenLive::act(CloudBanner::Act what) {
  using C = CloudBanner::Act::Case;
  if (what.kind == C::retryNow) {
    log("Halvo Cloud: Try now pressed on the Cloud screen (asking for the list again)");
    keepFinished();
    // The account record is asked for too when it is missing. Its arrival calls appeared through
    // the page's onChange, which starts the list again.
    if (deps_.store && deps_.loop && !deps_.store->me.peek()) platform::spawn(*deps_.loop, refreshMeTask(deps_.store));
    return;
  }
  if (what.kind == C::cloudSettings) {
    log("Halvo Cloud: the Cloud key line opened Settings > Cloud (the key and the recovery key live there)");
    if (deps_.openSettings) deps_.openSettings();
    return;
  }
  if (what.kind == C::keyFix) {
    // The listing's missing key is fixed as a keep's is: the store knows each fix's door.
    if (deps_.store) deps_.store->fix(what.fix, {}, "the Cloud screen's key line");
    return;
  }
  // Both presses answer the same failure: the fix opens its target, the close dismisses it.
  if (what.kind == C::keepFix || what.kind == C::keepClose) {
    if (!deps_.store) return;
    using P = CloudPeekPress::Case;
    // The same answer as the closed notch's peek: the failure goes from both.
    auto answered = deps_.store->answerKeepFailure(CloudPeekPress::of(what.kind == C::keepFix ? P::openTarget : P::dismiss));
    if (!answered) log("Halvo Cloud: the keep's failure on the Cloud screen did nothing (" + answered.error().reason() + ")");
    return;
  }
  log("Halvo Cloud: " + std::string(toString(what.account)) + " pressed on the Cloud screen");
  if (what.account == CloudLockedDrop::Action::openCloudSettings) {
    if (deps_.openSettings) deps_.openSettings();
    return;
  }
  if (what.account == CloudLockedDrop::Action::exportAll) {
    if (deps_.exportCenter) deps_.exportCenter->presentSheet();
    return;
  }
  // Reached by every account act other than the two above.
  if (deps_.writeToUs) deps_.writeToUs();
}

// Hands dropped or chosen files to the store. An empty result doesn't mean the files were kept: it
// also comes back for no files, for no store and for a locked account. Only a failure from the
// store's own keep is returned.
std::optional<CloudFailure> CloudScreenLive::keepFiles(std::vector<std::filesystem::path> urls) {
  if (urls.empty() || !deps_.store) return std::nullopt;
  CloudStore& store = *deps_.store;
  // The lock can be judged only from an account record. Without one the files go on to keep, which
  // gives its own answer.
  if (const auto& record = store.me.peek(); record && store.stateWords(*record).locked) {
    // A name is passed only for a single file; for several the pane gets none.
    const std::optional<std::string> name =
        urls.size() == 1 ? std::optional<std::string>(urls.front().filename().string()) : std::nullopt;
    // The locked pane says why; without one the log line does. Nothing is uploaded.
    if (!store.showLockedDrop(*record, name))
      log("Halvo Cloud: a drop on the Cloud screen was not kept (Cloud is locked for this account; nothing uploaded)");
    return std::nullopt;
  }
  auto failure = store.keep(std::move(urls));
  if (failure) log(failure->log);
  return failure;
}

// Without defaults there is no record of local copies, so the answer is no.
bool CloudScreenLive::here(const std::string& itemId) const {
  return deps_.defaults != nullptr && CloudHerePaths::hasCopy(itemId, *deps_.defaults);
}

CloudScreenNotice CloudScreenLive::unshownNotice(const CloudShelfItem& item, const std::filesystem::path& copy) {
  return {"Nothing opened: no file manager is on this computer. " + item.name.value_or(cloudItemFallbackName(item)) + " is in " +
              copy.parent_path().string() + ".",
          std::nullopt, true};
}

// Does one act on the list's items and returns the line to show, or nothing when there is none to
// say. The act is taken by value because it must last through the waits.
platform::Task<std::optional<CloudScreenNotice>> CloudScreenLive::runItemAct(CloudItemAct what) {
  using C = CloudItemAct::Case;
  auto alive = alive_;
  // Read once before any wait, so trash and delete are reckoned from the time of the press and not
  // from when the server answers.
  const std::int64_t now = nowOf(deps_);
  switch (what.kind) {
    case C::getBack:
      if (deps_.center && deps_.loop && !what.items.empty())
        platform::spawn(*deps_.loop, getBackEachTask(deps_.center, what.items, alive_));
      co_return std::nullopt;
    case C::show: {
      if (!deps_.defaults || what.items.empty()) co_return std::nullopt;
      const CloudShelfItem item = what.items.front();
      const auto copy = CloudHerePaths::copyURL(item.id, *deps_.defaults);
      if (!copy) {
        CloudItemActs::showInFinder(item.id, *deps_.defaults, {}, deps_.log);
        co_return std::nullopt;
      }
      auto reveal = deps_.reveal;
      // Turns the file manager's callback into a value to wait for. With no reveal function the
      // wait is skipped and shown is false, which leads to the notice naming the folder.
      const bool shown = reveal && co_await platform::awaitCompletion<bool>([&](platform::Completion<bool> done, std::stop_token) {
        reveal(copy->string(), [done](bool s) { done(s); });
      });
      // The screen may have been detached during the wait; its notice is then dropped.
      if (shown || !*alive) co_return std::nullopt;
      co_return CloudScreenLive::unshownNotice(item, *copy);
    }
    case C::trash: {
      std::optional<CloudScreenNotice> notice = co_await CloudItemActs::trash(what.items, now, deps_.timeZone, deps_.calls);
      co_return notice;
    }
    // Undo of a trash is the same act as putting back, so both take this path.
    case C::putBack:
    case C::undo: {
      std::optional<CloudScreenNotice> notice = co_await CloudItemActs::putBack(what.items, deps_.calls, deps_.defaults);
      co_return notice;
    }
    case C::deleteNow: {
      // Deletes the first item only, whatever else the act carries.
      if (what.items.empty()) co_return std::nullopt;
      std::optional<CloudScreenNotice> notice =
          co_await CloudItemActs::deleteNow(what.items.front(), now, deps_.timeZone, deps_.calls, deps_.defaults);
      co_return notice;
    }
    case C::copyId:
      if (deps_.copyText) deps_.copyText(what.logId);
      co_return CloudScreenNotice{"Copied " + what.logId + ", the id Halvo's log uses.", std::nullopt, false};
    case C::getBackFailure:
      if (deps_.center && what.failure && !what.items.empty()) deps_.center->perform(*what.failure, what.items.front());
      co_return std::nullopt;
  }
  co_return std::nullopt;
}

// Gathers everything one draw needs. Values are read with get, not peek, so the screen is drawn
// again when one changes; a value read with peek here would go stale on screen. Missing services
// give empty values, so a detached screen still draws.
CloudScreenBody CloudScreenLive::bodyNow(const std::shared_ptr<CloudScreenLive>& self) const {
  const auto& d = deps_;
  CloudScreenBody b;
  const std::optional<CloudWire::Me> me = d.store ? d.store->me.get() : std::nullopt;
  const auto failure = d.list ? d.list->failure.get() : std::nullopt;
  const auto meFailure = d.store ? d.store->meFailure.get() : std::nullopt;
  b.look = CloudScreenBody::lookFor(signedIn.get(), me.has_value(), failure.has_value(), meFailure.has_value());
  b.me = me;
  b.banner = cloudBanner(me, failure, d.list ? d.list->retryAt.get() : std::nullopt,
                         d.list ? d.list->nameProblem.get() : std::nullopt, d.timeZone, meFailure);
  // A keep that failed while the screen is up says so here, not only on the closed notch.
  if (const auto shown = d.store ? d.store->shownFailure.get() : std::nullopt; shown && !b.banner)
    b.banner = cloudKeepFailureBanner(shown->failure);
  if (d.list) b.items = d.list->items.get();
  if (d.store) {
    b.keeping = d.store->keeping.get();
    b.waiting = int(d.store->waiting.get().size());
  }
  b.answeredAt = d.list ? d.list->answeredAt.get() : std::nullopt;
  b.failed = failure.has_value();
  b.nowMs = nowOf(d);
  b.zone = d.timeZone;
  // The callbacks hold the screen weakly, as the body they sit in may outlive its use. The body
  // itself also gets a strong pointer in its live field.
  std::weak_ptr<CloudScreenLive> weak = self;
  b.act = [weak](CloudBanner::Act what) {
    if (auto l = weak.lock()) l->act(what);
  };
  CloudStore* store = d.store;
  b.stop = [store] {
    if (store) store->stopKeeping();
  };
  b.keep = [weak](std::vector<std::filesystem::path> urls) {
    if (auto l = weak.lock()) (void)l->keepFiles(std::move(urls));
  };
  b.here = [weak](const std::string& id) {
    auto l = weak.lock();
    return l && l->here(id);
  };
  if (d.center) b.gettingBack = d.center->states.get();
  b.itemAct = [weak](CloudItemAct what) { return runItemActTask(weak, std::move(what)); };
  CloudGetBackCenter* center = d.center;
  // Without a centre the rows still need a place to name, so Downloads is given.
  b.places = [center](const std::string& id) { return center ? center->place(id) : CloudDragOutPlace{"Downloads", "in Downloads", "Downloads"}; };
  if (center) (void)center->places.get();  // a landed place redraws the rows
  b.dragOut = true;
  b.intro = intro_;
  b.chooseFiles = d.chooseFiles;
  b.log = d.log;
  b.loop = d.loop;
  b.live = self;
  return b;
}

// Puts the screen at the bottom and at most one sheet over it. A link being shared comes before
// the export sheet, which shows once the link's sheet is closed if it is still asked for.
View CloudScreenPage::body(Ctx& ctx) const {
  const auto& d = live->deps();
  std::weak_ptr<CloudScreenLive> weak = live;
  // The share link being made is this screen's own: another showing of the screen has its
  // own, and it is lost when the screen goes away. A link under way still finishes, its
  // task holding the model.
  State<std::shared_ptr<CloudLinkModel>> linking = ctx.state("linking", std::shared_ptr<CloudLinkModel>());
  CloudScreenBody b = live->bodyNow(live);
  if (d.shareLink)
    b.share = [weak, linking](const CloudShelfItem& item) {
      // When the screen is gone or sharing gives no model, the sheet already shown stays as it is.
      auto l = weak.lock();
      // A new model replaces one already shown.
      if (auto model = l ? l->linkFor(item) : nullptr) linking.set(std::move(model));
    };
  View screen = View(std::move(b)).padding(16).frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::topLeading()));
  screen = screen.onAppear([weak] {
    if (auto l = weak.lock()) l->appeared();
  });
  // A keep that ends kept while the screen is up brings its item into the list.
  using Stage = CloudKeepProgress::Stage;
  const auto& keeping = d.store ? d.store->keeping.get() : std::optional<CloudKeepProgress>{};
  // No keep counts as -1, so the change handler compares plain numbers and a keep that starts or
  // is cleared is a change too. Only the step to kept reloads the list.
  const int stage = keeping ? int(keeping->stage) : -1;
  screen = screen.onChange(stage, std::function<void(const int&, const int&)>([weak](const int&, const int& now) {
                             if (now != int(Stage::kept)) return;
                             if (auto l = weak.lock()) l->keepFinished();
                           }));
  // The account record's arrival starts the loading again.
  const bool hasMe = d.store && d.store->me.get().has_value();
  screen = screen.onChange(hasMe, std::function<void(const bool&, const bool&)>([weak](const bool&, const bool& now) {
                             if (!now) return;
                             if (auto l = weak.lock()) l->appeared();
                           }));
  std::vector<View> layers{screen};
  // Unwired, the screen shows no sheet of it.
  const std::shared_ptr<CloudLinkModel> shown = live->attached.get() ? linking.get() : nullptr;
  // With attached false the link sheet is left out even while its model is still held in the
  // state.
  if (shown) {
    auto closing = [linking] { linking.set(nullptr); };
    layers.push_back(View(CloudLinkSheet{shown, closing, d.loop, d.nowMs, d.timeZone}).shadow(Color::black(0.33), 12));
  } else if (d.exportCenter && d.exportCenter->sheetShown.get()) {
    CloudStore* store = d.store;
    // A copy of the dependencies, so the sheet's clock closure doesn't refer back to the screen.
    auto deps = d;
    CloudExportSheet sheet{d.exportCenter,
                           [store]() -> std::optional<CloudWire::Me> { return store ? store->me.peek() : std::nullopt; },
                           [deps] { return nowOf(deps); },
                           d.timeZone,
                           {},
                           d.openSettings,
                           d.writeToUs,
                           {}};
    // An empty callback is passed because nothing here waits to learn whether the folder was
    // shown.
    if (auto reveal = d.reveal) sheet.showFolder = [reveal](const std::filesystem::path& p) { reveal(p.string(), {}); };
    layers.push_back(View(std::move(sheet)).clipShape(Shape::roundedRect(18)).shadow(Color::black(0.33), 12));
  }
  if (layers.size() == 1) return screen;
  return ZStack(Alignment::center(), std::move(layers));
}

}  // namespace halvo
