// The sync section of the codes page: swap keys, bands, the problem line, the turn-on
// panes, the key pane, the router and the list's sync foot. Buttons that start work look at
// the model's busy flag first and hand their step to the model; the others act at once.
#include "codes/screen/CodesSyncScreens.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "codes/CodesSyncText.hpp"
#include "codes/parts/CodesPaneKit.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "vault/sync/SyncSentences.hpp"

namespace halvo {

using namespace ui;
using PaneCase = CodesSyncPane::Case;

namespace {

View above(double gap, View v) { return v.padding(EdgeInsets{gap, 0, 0, 0}); }

CodesSyncRoute routeOf(CodesSyncRoute::Case kind) {
  CodesSyncRoute r;
  r.kind = kind;
  return r;
}

// A step started by a button: nothing while another runs.
void guarded(const std::weak_ptr<CodesSyncModel>& weak, bool clearsRoute, std::optional<CodesSyncRoute> onFailure,
             const std::function<CodesSyncModel::Step(CodesSyncModel&)>& step) {
  // The weak pointer is locked once and the shared pointer kept to the end, so the model can't go
  // away between the busy check and perform.
  auto m = weak.lock();
  if (!m || m->busy.peek()) return;
  // The order matters: the busy check comes first, so a refused click leaves the route alone, and
  // the route is cleared before the step is made. The step factory is called last, so no step is
  // built for a click that is turned away.
  if (clearsRoute) m->setRoute(std::nullopt);
  m->perform(std::move(onFailure), step(*m));
}

// The time in seconds since the system clock's epoch, with fractions, as the failure messages and
// the request's age take it. The codes model's clock seam wins when it is set; without a codes
// model or a seam the real clock is used. Going through here keeps the sentences of all panes on
// one clock.
CodesSyncDate nowOf(const CodesSyncModel& sync) {
  const auto& codes = sync.codes();
  const auto at = codes && codes->seams.now ? codes->seams.now() : std::chrono::system_clock::now();
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// Gives an empty view when there is no problem, so callers can put it straight into a column. The
// gap is part of the returned view and vanishes with it.
View problemOf(const std::shared_ptr<CodesSyncModel>& sync, double gap) {
  const auto& problem = sync->problem.get();
  if (!problem) return View();
  return above(gap, View(CodesSyncProblemLine{*problem, sync}));
}

HalvoButton button(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// "1 code", else the grouped count and " codes".
std::string codesPhrase(std::int64_t n) { return n == 1 ? std::string("1 code") : codesSyncGrouped(n) + " codes"; }
// Both numbers are grouped on their own, then joined: 3 and 12 give "3 of 12".
std::string ofTotal(std::int64_t done, std::int64_t total) {
  std::string s = codesSyncGrouped(done);
  s += " of ";
  s += codesSyncGrouped(total);
  return s;
}

// The column below a peek band.
View pairBody(std::vector<View> content) {
  // The top inset is 0 because the peek band sits directly above; the sides and the bottom hold
  // the margin. The unlimited width with leading alignment keeps short content at the left edge
  // instead of centring it.
  return VStack(HAlign::leading, 10, std::move(content))
      .padding(EdgeInsets{0, 20, 18, 20})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

View bandSpinner() {
  CodesSpinner spinner;
  spinner.diameter = 13;
  spinner.lineWidth = 2;
  spinner.track = Palette::codesWhite25;
  return View(spinner);
}

// The width stays flexible while the height is fixed to what the text needs, so a long sentence
// wraps onto more lines.
View bodySentence(const std::string& text) {
  return styledText(text, HalvoType::body).fixedSize(false, true);
}

// Shared by the waiting steps in which another Mac still has to act, so a person who can't reach
// that Mac has a way on. It doesn't look at the busy flag.
CodesLink recoveryInstead(const std::weak_ptr<CodesSyncModel>& weak) {
  CodesLink link;
  link.title = "Use your recovery key instead";
  link.padding = EdgeInsets{2, 0, 2, 0};
  link.action = [weak] {
    if (auto m = weak.lock()) m->useRecoveryKeyInstead();
  };
  return link;
}

// The owner check, then the approval; the task keeps the model for as long as the prompt shows.
platform::Task<void> approving(std::shared_ptr<CodesSyncModel> sync, CodesApprovalRequest request) {
  // The parameters are taken by value on purpose: a coroutine keeps them in its own frame, while a
  // reference could dangle once it is suspended. The step is made before the owner is asked and
  // handed to confirmThenPerform together with the prompt's text.
  auto step = sync->approve(std::move(request));
  co_await sync->confirmThenPerform("approve a new Mac for your 2FA codes", std::move(step));
}

}  // namespace

// Names the pane on show. Counts and stages in the payload are left out, so a pane keeps one key
// while its progress moves; only what makes it a different pane goes in, such as a request's id, a
// cleared failure's row or a refused recovery key. A new pane case needs a key that no other case
// uses.
std::string codesSyncSwapKey(const CodesSyncPane& pane, const std::optional<CodesSyncFailure>& problem) {
  switch (pane.kind) {
    case PaneCase::turnOnStages: return "sync.stages";
    case PaneCase::turnOnKey: return "sync.turnOnKey";
    case PaneCase::syncOn: return "sync.on";
    case PaneCase::newMac: return "sync.newMac";
    case PaneCase::waiting: return "sync.waiting";
    case PaneCase::recoveryStages: return "sync.recovering";
    case PaneCase::recoveryKey: return "sync.recoveryKey";
    case PaneCase::request: {
      std::string key = "sync.request.";
      // The id tells two requests apart: "a1" gives "sync.request.a1". With another payload the
      // key is the bare prefix; get_if is used so that this doesn't throw.
      if (const auto* r = std::get_if<CodesApprovalRequest>(&pane.payload)) key += r->id;
      return key;
    }
    case PaneCase::approved: return "sync.approved";
    case PaneCase::cleared: {
      std::string key = "sync.cleared.";
      const auto* f = std::get_if<CodesSyncFailure>(&pane.payload);
      // The failure's row is part of the key, so one cleared reason following another counts as a
      // change. A failure without a row, or a payload of another type, falls back to 0 and gives
      // "sync.cleared.0".
      key += std::to_string(f ? f->row().value_or(0) : 0);
      return key;
    }
    case PaneCase::unreadable: return "sync.unreadable";
    case PaneCase::resetSent: return "sync.resetSent";
    case PaneCase::intro: return "sync.intro";
    case PaneCase::recoveryWhy: return "sync.recoveryWhy";
    case PaneCase::recoveryEntry: {
      // A typo and a newer key both count as refused here, so either one changes the key. The
      // entry pane itself marks only the typo in red.
      const bool refused = problem && (problem->as<CodesSyncFailure::RecoveryKeyTypo>() ||
                                       problem->as<CodesSyncFailure::RecoveryKeyNewer>());
      return refused ? "sync.recoveryEntry.refused" : "sync.recoveryEntry";
    }
    case PaneCase::setAside: return "sync.setAside";
    case PaneCase::resetAsk: return "sync.resetAsk";
    case PaneCase::bringCodes: return "sync.bringCodes";
  }
  return "sync.intro";
}

std::optional<CodesPageBand> codesSyncScreenBand(const CodesSyncBand& band, double notchWidth,
                                                 std::function<void()> goBack) {
  using B = CodesSyncBand::Case;
  // Turns the model's band into the page's. Only the module case can carry a title with a way
  // back; the peek and compact cases are bare shapes, and none yields no band at all, which is not
  // the same as an empty one.
  CodesPageBand out;
  switch (band.kind) {
    case B::module:
      out.back = band.back;
      out.title = band.title;
      // The action is handed over only together with a back label, so a band without one has
      // nothing to call.
      if (band.back) out.goBack = std::move(goBack);
      return out;
    case B::titleOnly: out.title = band.title; return out;
    case B::peek:
      out.bare = true;
      out.shape = CodesPageBand::Shape{band.width, band.radius};
      return out;
    case B::compact:
      out.bare = true;
      // The shape spans the notch and one wing on each side: a notch of 200 with wings of 40 gives
      // 200 + 2 * 40 = 280.
      out.shape = CodesPageBand::Shape{notchWidth + 2 * band.wing, kCodesSyncCompactRadius};
      return out;
    case B::none: return std::nullopt;
  }
  return std::nullopt;
}

// Used for the model's current problem and for failures a pane makes up itself, as the request
// pane does. It draws the failure it was given and doesn't look at the model's problem, so the two
// may differ.
View CodesSyncProblemLine::body(Ctx& ctx) const {
  std::vector<View> row;
  row.push_back(glyphs::view(Glyph::warning, 9.8 * glyphs::sizeFactor(Glyph::warning), Font::medium, 14)
                    .frame(14, 14)
                    .padding(EdgeInsets{1, 0, 0, 0})
                    .accessibilityHidden());
  // Without a model there is no clock to ask, so the message is worded for time 0. The link below
  // is then still drawn if the failure has an action, but its weak pointer is empty and a click
  // does nothing.
  const std::string message = sync ? failure.message(nowOf(*sync)) : failure.message(0);
  row.push_back(styledText(message, textStyle(12, HalvoType::Weight::medium, 1.35, 0, Palette::codesSalmon))
                    .fixedSize(false, true)
                    .layoutPriority(1));
  row.push_back(Spacer(6));
  // An edit action gets no link: the line then shows the message alone.
  if (const auto fix = failure.action(); fix && *fix != CodesSyncAction::edit) {
    CodesLink link;
    link.title = std::string(title(*fix));
    link.padding = EdgeInsets{0, 2, 0, 2};
    std::weak_ptr<CodesSyncModel> weak = sync;
    // The failure is copied into the action, so run gets the one the person clicked on even if the
    // model's problem has been replaced or cleared meanwhile.
    link.action = [weak, action = *fix, f = failure] {
      if (auto m = weak.lock()) m->run(action, f);
    };
    row.push_back(View(link).fixedSize());
  }
  return HStack(VAlign::top, 7, std::move(row))
      .foregroundColor(Palette::codesSalmon)
      // Its own fade: the line comes with a pane's rebuild, under no animation of the page's.
      .transition(Transition::opacity().animation(ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0)
                                                                             : Animation::spring(0.3, 0.84)))
      .accessibilityElement(AccessibilityChildren::combine);
}

View CodesSyncIntroPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  CodesSumLines lines;
  // The account line appears only when an email is known; the recovery key line is added in either
  // case, so the list is never empty.
  if (const auto email = sync->sync()->accountEmail())
    lines.lines.push_back({Glyph::person, 2, Palette::inkSecondary, "Signed in as " + *email});
  lines.lines.push_back(
      {Glyph::key, 2, Palette::inkSecondary, "Next you'll save a recovery key. Keep it somewhere safe, away from this Mac."});
  HalvoButton notNow = button("Not now", HalvoButton::Kind::secondary(), [weak] {
    // Leaves without the busy check, so the way out works while a step runs. Turning on goes
    // through guarded instead, where a second click during a running step is dropped.
    if (auto m = weak.lock()) m->cancelTurnOn();
  });
  HalvoButton turnOn = button("Turn on sync", HalvoButton::Kind::primary(), [weak] {
    guarded(weak, false, std::nullopt, [](CodesSyncModel& m) { return m.turnOn(); });
  });
  turnOn.isBusy = sync->busy.get();
  return VStack(HAlign::leading, 0,
                {View(CodesHeroLeft{Glyph::cloud, CodesHeroLeft::Mark::plain, "Sync your codes",
                                    "Your codes go to your other Macs, end-to-end encrypted. They're locked on this "
                                    "Mac before they leave it, so we can't see them."}),
                 above(14, View(lines)), problemOf(sync, 12),
                 above(16, codesPaneFoot(std::nullopt, {View(notNow), View(turnOn)}))});
}

// Draws the turn-on as four rows from one progress value. With the upload at 5 of 12, the keys are
// done, encrypting is done with its own count, uploading is "now" with "5 of 12" and a bar under
// it, and saving the key is "next".
View CodesSyncStagesPane::body(Ctx&) const {
  if (!sync) return View();
  using S = CodesTurnOnProgress::Stage;
  using St = CodesStage::Status;
  const S at = progress.stage;
  // Places a row against the current stage with < and ==, so the stage enumerators must stay
  // declared in the order in which the work happens. A stage inserted out of order would show
  // finished rows as waiting, or the reverse.
  const auto status = [at](S own) { return at < own ? St::next : at == own ? St::now : St::done; };
  std::vector<View> rows;
  rows.push_back(View(CodesStage{"Creating your keys", status(S::creatingKeys),
                                 at > S::creatingKeys ? std::optional<std::string>("on this Mac") : std::nullopt}));
  rows.push_back(View(CodesStage{"Encrypting " + codesPhrase(progress.total), status(S::encrypting),
                                 at > S::encrypting ? std::optional(ofTotal(progress.encrypted, progress.total))
                                                    : std::nullopt}));
  // The note has three states: nothing before the upload, a running count during it and "done"
  // after it. The two tests exclude each other, so their order doesn't matter.
  std::optional<std::string> uploading;
  if (at == S::uploading) uploading = ofTotal(progress.uploaded, progress.total);
  if (at > S::uploading) uploading = "done";
  rows.push_back(View(CodesStage{"Uploading", status(S::uploading), uploading}));
  // The bar exists only during the upload. A total of 0 counts as full, since 0 / 0 would hand the
  // bar a value that is not a number; 5 of 12 gives about 0.42. The casts come before the
  // division, which would otherwise cut the share down to 0.
  if (at == S::uploading)
    rows.push_back(View(CodesBar{progress.total == 0 ? 1.0
                                                     : static_cast<double>(progress.uploaded) /
                                                           static_cast<double>(progress.total)}));
  rows.push_back(View(CodesStage{"Saving your recovery key", at == S::done ? St::done : status(S::savingKey),
                                 std::nullopt}));
  std::weak_ptr<CodesSyncModel> weak = sync;
  CodesLink stop;
  stop.title = "Stop";
  stop.padding = EdgeInsets{6, 4, 6, 4};
  // Stop calls the model directly, not through guarded: it is meant for the time when work is
  // running, which is when guarded would drop the click.
  stop.action = [weak] {
    if (auto m = weak.lock()) m->cancelTurnOn();
  };
  return VStack(HAlign::leading, 0,
                {styledText("Turning on sync", HalvoType::headline)
                     .padding(EdgeInsets{0, 0, 10, 0}),
                 VStack(HAlign::leading, 2, std::move(rows)), problemOf(sync, 12),
                 above(14, codesPaneFoot("Only encrypted codes leave this Mac. You can close the notch, it keeps going.",
                                         {View(stop)}))});
}

// Shared by the first key and the new key after a recovery; the title and the done action come
// from CodesSyncPaneView. As in the set-up's key pane, four flags live in the pane's own state and
// saved alone opens the Done button.
View CodesSyncKeyPane::body(Ctx& ctx) const {
  if (!sync) return View();
  const auto saved = ctx.state("saved", false);
  const auto copied = ctx.state("copied", false);
  const auto wroteFile = ctx.state("wroteFile", false);
  const auto printed = ctx.state("printed", false);
  // Copying, saving and printing the key are done by the codes model, not by the sync model. It
  // may be null here; the links then do nothing.
  const auto& codes = sync->codes();
  HalvoButton finish = button("Done", HalvoButton::Kind::primary(), done);
  finish.isBusy = sync->busy.get();
  std::vector<View> column{
      View(CodesHeroLeft{Glyph::key, CodesHeroLeft::Mark::key, title, std::nullopt}),
      above(12, View(CodesKeyGroups{key, false})),
      above(8, View(CodesKeyActs{codes, key, copied.binding(), wroteFile.binding(), printed.binding()})),
      above(12, View(CodesTruth{"We can't see your codes.",
                                "If you lose this key and every Mac you're signed in on, nobody can get them back. Not "
                                "even us."})),
      problemOf(sync, 12)};
  // Two models can report something in this pane: the sync model's problem is already in the
  // column, and the codes model's own problem, from the model behind the key links, gets a row of
  // its own. Both can show at once.
  if (codes && codes->problem.get()) column.push_back(above(12, codesProblem(codes)));
  column.push_back(above(14, HStack(VAlign::center, 10,
                                    {View(CodesCheck{"I saved my recovery key", saved.binding()}), Spacer(),
                                     View(finish).disabled(!saved.get())})));
  return VStack(HAlign::leading, 0, std::move(column));
}

View CodesSyncOnPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  // Closing only clears the route; no work is started, so there is no busy check and no spinner.
  HalvoButton done = button("Done", HalvoButton::Kind::primary(), [weak] {
    if (auto m = weak.lock()) m->setRoute(std::nullopt);
  });
  return VStack(HAlign::leading, 0,
                {View(CodesHeroLeft{Glyph::check, CodesHeroLeft::Mark::ok, "Sync is on", syncOnSentence(codes, codesSyncLocale())}),
                 above(16, codesPaneFoot("You can make a new recovery key in Settings, behind Touch ID.", {View(done)}))});
}

// Serves two cases with one layout. With bringing empty, the person has no codes open here and the
// texts come from the account's count; with bringing set, it holds this Mac's own count and the
// texts speak of merging. The two tiles call the same model methods in both cases.
View CodesNewMacPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  // The first trusted Mac gives its name to the tile. The empty check has to stay, since front()
  // on an empty list is undefined; the fallback reads "Approve from another Mac".
  const std::string approver = account.trusted.empty() ? std::string("another Mac") : account.trusted.front().name;
  CodesTile approve{"Approve from " + approver, "The request shows on its notch", Glyph::laptop, false, [weak] {
                      if (auto m = weak.lock()) m->askToJoin();
                    }};
  CodesTile key{"Use your recovery key", "The one you saved when you turned on sync", Glyph::key, false, [weak] {
                  if (auto m = weak.lock()) m->useRecoveryKeyInstead();
                }};
  // Both tiles get the same unlimited width, so they share the row evenly, and each keeps its
  // content at the top left when the other one is taller.
  const FrameSpec half = FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading());
  return VStack(
      HAlign::leading, 0,
      {View(bringing ? CodesHeroLeft{Glyph::shieldKey, CodesHeroLeft::Mark::key, "Bring this Mac's codes in",
                                     accountHasCodesSentence(*bringing, codesSyncLocale())}
                     : CodesHeroLeft{Glyph::shieldKey, CodesHeroLeft::Mark::key, "Bring your codes to this Mac",
                                     newMacSentence(account.codes, codesSyncLocale())}),
       above(16, HStack(VAlign::top, 8, {View(approve).frame(half), View(key).frame(half)}).fixedSize(false, true)),
       problemOf(sync, 12),
       above(14, styledText(bringing ? "A code on both Macs shows once. Codes that differ are both kept."
                                    : "No other Mac and no key? Then nobody can open these codes, us included. You can "
                                      "still add codes here and start fresh.",
                           HalvoType::captionFaint)
                     .fixedSize(false, true))});
}

View CodesPairWords::body(Ctx&) const {
  // Two columns, so the second words of the rows line up.
  const HalvoType type = textStyle(30, HalvoType::Weight::semibold, 1.1, -0.012, Palette::ink);
  // Words go to the columns by turns: of four words, 0 and 2 go to the left and 1 and 3 to the
  // right, so the rows read 0 1 and 2 3. An odd count makes the left column longer, and an empty
  // column is left out so it takes no spacing.
  std::vector<View> columns[2];
  for (std::size_t i = 0; i < words.size(); ++i) columns[i % 2].push_back(styledText(words[i], type).lineLimit(1));
  std::vector<View> grid;
  for (auto& c : columns)
    if (!c.empty()) grid.push_back(VStack(HAlign::leading, 4, std::move(c)));
  // The label is built from the words in their own order, with the children ignored. Reading the
  // columns one after the other would give 0 2 1 3, which is not the order to compare with the
  // other Mac.
  std::string label;
  for (const auto& w : words) {
    if (!label.empty()) label += ' ';
    label += w;
  }
  return HStack(VAlign::top, 24, std::move(grid))
      .padding(EdgeInsets{2, 0, 2, 0})
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(label);
}

// One pane for the new Mac's whole wait, with the band and the content chosen by the enrollment's
// step. The band shows a spinner and "Waiting" until joining, when it turns into "Approved".
View CodesWaitPane::body(Ctx&) const {
  if (!sync) return View();
  using S = CodesEnrollment::Step;
  std::weak_ptr<CodesSyncModel> weak = sync;
  // The other Mac's name can be unknown. The sentence helpers get the optional as it is, while the
  // text built here uses the fallback "Your other Mac".
  const auto other = sync->otherMacName();
  const std::string otherName = other.value_or("Your other Mac");
  const HalvoType bandType = HalvoType::rowTitle;
  CodesPeekBand band;
  if (enrollment.step == S::joining)
    band.left = {View(CodesDoneMark{}), styledText("Approved", bandType)};
  else
    band.left = {bandSpinner(), styledText("Waiting", bandType)};
  band.right = {styledText("this Mac", HalvoType::detail)};
  const auto problem = [this] {
    const auto& p = sync->problem.get();
    return p ? View(CodesSyncProblemLine{*p, sync}) : View();
  };
  std::vector<View> content;
  switch (enrollment.step) {
    // Both answers are given here: a mismatch goes straight to the model, even while a step runs,
    // whereas a match starts a step and so passes through guarded.
    case S::revealed: {
      CodesLink differ;
      differ.title = "They don't match";
      differ.action = [weak] {
        if (auto m = weak.lock()) m->wordsDiffer();
      };
      HalvoButton match = button("They match", HalvoButton::Kind::primary(), [weak] {
        guarded(weak, false, std::nullopt, [](CodesSyncModel& m) { return m.continueEnrollment(); });
      });
      match.isBusy = sync->busy.get();
      content = {View(CodesPairWords{enrollment.words}),
                 bodySentence(CodesSyncFailure{CodesSyncFailure::WaitingForApproval{other, "", 0}}.message(nowOf(*sync))),
                 problem(), above(4, codesPaneFoot(std::nullopt, {View(differ), View(match)}))};
      break;
    }
    // The words stay on screen after this Mac has said they match, because the person still has to
    // compare them on the other one. The buttons are gone, and the recovery key remains as the
    // other way in.
    case S::confirmed:
      content = {View(CodesPairWords{enrollment.words}), bodySentence(checkWordsSentence(other)), problem(),
                 View(recoveryInstead(weak))};
      break;
    // No words exist to compare yet, so the pane tells the person where to go. The recovery link
    // is offered for the case that the other Mac is out of reach.
    case S::requested:
      content = {bodySentence(otherName + " shows the request on its notch. Press Review there, and four words show on "
                                          "both Macs."),
                 problem(), View(recoveryInstead(weak))};
      break;
    // The approval is through, so the link to the recovery key is no longer offered; just the
    // download stage and a possible problem are shown.
    case S::joining:
      content = {View(CodesStage{"Downloading your codes", CodesStage::Status::now, std::nullopt}), problem()};
      break;
  }
  return VStack(HAlign::leading, 0, {View(band), pairBody(std::move(content))});
}

// Lists the recovery as six rows in a fixed order and marks each by comparing its stage with the
// current one. During the download the four rows above it are done, downloading is "now" and
// moving is "next".
View CodesRecoveryStagesPane::body(Ctx&) const {
  if (!sync) return View();
  using S = CodesRecoveryProgress::Stage;
  using St = CodesStage::Status;
  // Stages are compared as numbers, so the enumerators must be declared in the order of the rows
  // below. The row titles are fixed, and just the status tells whether the step has happened yet.
  const int at = static_cast<int>(progress.stage);
  const auto status = [at](S own) {
    const int i = static_cast<int>(own);
    return at > i ? St::done : at == i ? St::now : St::next;
  };
  const std::string devices = codesSyncGrouped(progress.devices);
  std::vector<View> rows{
      View(CodesStage{"Checked your recovery key", status(S::checkingKey), std::nullopt}),
      View(CodesStage{"Verified your devices (" + devices + ")", status(S::verifyingDevices), std::nullopt}),
      View(CodesStage{"Saved your new recovery key", status(S::savingNewKey), std::nullopt}),
      View(CodesStage{"Replacing your other devices (" + devices + ")", status(S::replacingDevices), std::nullopt}),
      View(CodesStage{"Downloading codes", status(S::downloading), std::nullopt}),
      View(CodesStage{"Moving codes to the new key", status(S::moving),
                      at >= static_cast<int>(S::moving) ? std::optional(ofTotal(progress.moved, progress.total))
                                                        : std::nullopt})};
  // As with the upload bar, a total of 0 is drawn as full, which avoids a division by zero when
  // there is nothing to move.
  if (progress.stage == S::moving)
    rows.push_back(View(CodesBar{progress.total == 0 ? 1.0
                                                     : static_cast<double>(progress.moved) /
                                                           static_cast<double>(progress.total)}));
  std::vector<View> column{styledText("Unlocking your codes", HalvoType::headline)
                               .padding(EdgeInsets{0, 0, 10, 0}),
                           VStack(HAlign::leading, 2, std::move(rows))};
  // An extra sentence for the case that the progress carries a rebuilt value. The failure type
  // supplies its wording and isn't passed to the model as a problem.
  if (progress.rebuilt)
    column.push_back(above(10, bodySentence(CodesSyncFailure{CodesSyncFailure::RecoveryJoinRebuilt{"", *progress.rebuilt}}
                                                .message(nowOf(*sync)))));
  column.push_back(problemOf(sync, 12));
  column.push_back(above(14, codesPaneFoot("Only encrypted codes reach this Mac. You can close the notch, it keeps going.", {})));
  return VStack(HAlign::leading, 0, std::move(column));
}

// Explains what using the key will do before the entry pane opens. Its buttons change nothing but
// the route: Cancel clears it and Continue sets recoveryEntry, so no step starts and no busy check
// is needed.
View CodesRecoveryWhyPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  HalvoButton cancel = button("Cancel", HalvoButton::Kind::secondary(), [weak] {
    if (auto m = weak.lock()) m->setRoute(std::nullopt);
  });
  HalvoButton go = button("Continue", HalvoButton::Kind::primary(), [weak] {
    if (auto m = weak.lock()) m->setRoute(routeOf(CodesSyncRoute::Case::recoveryEntry));
  });
  return VStack(HAlign::leading, 0,
                {View(CodesHeroLeft{Glyph::key, CodesHeroLeft::Mark::key, "Use your recovery key",
                                    CodesSyncFailure{CodesSyncFailure::RecoveryReplaces{"", 0}}.message(nowOf(*sync))}),
                 above(16, codesPaneFoot("Halvo asks for your recovery key only here, when you set up this Mac.",
                                         {View(cancel), View(go)}))});
}

// The index, 0 to 6, of the group that the next character falls into, counted on the normalized
// text so that separators don't shift it. Nothing typed gives 0, 9 characters give 9 / 4 = 2, the
// third box, and 28 give 7, which is held at 6 because there is no eighth box.
int CodesKeyEntry::active(std::string_view typed) {
  // Characters as a person reads them, as the groups are cut: a pasted key may hold any
  // script, and an accent typed apart joins its letter.
  const std::string normal = normalizedRecoveryKeyText(typed);
  return static_cast<int>(std::min<std::size_t>(platform::characterCount(normal) / 4, 6));
}

namespace {

// The characters of a group one by one, as a person reads them.
std::vector<std::string> charactersOf(const std::string& group) {
  std::vector<std::string> out;
  // Each piece is copied into a string of its own, so the result doesn't depend on the group's
  // storage.
  for (std::string_view c : platform::characters(group)) out.emplace_back(c);
  return out;
}

}  // namespace

// The typed text lives in a real text field, and the seven boxes are a drawing of it laid over the
// field. The row takes no hits, so taps reach the stack and give the field focus. Everything drawn
// is derived from the text on each build, and the boxes hold no state.
View CodesKeyEntry::body(Ctx& ctx) const {
  const auto focused = ctx.state("focused", false);
  const std::string typed = text.get();
  const auto groups = recoveryKeyGroups(typed);
  const int next = active(typed);
  HalvoType type = textStyle(17, HalvoType::Weight::semibold, 1.0, 0.06, Palette::ink);
  type.face = HalvoType::Face::mono;
  const PaletteColor dot = Palette::inkQuaternary;
  std::vector<View> boxes;
  // Reads groups 0 to 6 without a check, so recoveryKeyGroups has to return at least seven
  // entries, with empty ones for groups not yet typed.
  for (int i = 0; i < 7; ++i) {
    const auto chars = charactersOf(groups[static_cast<std::size_t>(i)]);
    const std::string& shown = groups[static_cast<std::size_t>(i)];
    std::vector<View> cells;
    // A box has at least four cells. A group of 2 characters gets 2 dots after it, an empty group
    // gets 4 dots and no text, and a group with more than 4 characters sets n to its own length
    // and gets none.
    const std::size_t n = std::max<std::size_t>(4, chars.size());
    // One text for the group's characters, the dots for the empty cells after them.
    if (!shown.empty()) {
      // A long seventh group shrinks to fit its box, down to the smallest scale, then truncates.
      cells.push_back(styledText(shown, type).lineLimit(1).minimumScaleFactor(smallestScale).truncationMode(TruncationMode::tail));
    }
    if (chars.size() < n) {
      HalvoType quiet = type;
      quiet.ink = dot;
      std::string dots;
      for (std::size_t j = chars.size(); j < n; ++j) dots += "\u00B7";
      cells.push_back(styledText(dots, quiet).lineLimit(1));
    }
    View box = HStack(VAlign::center, 0, std::move(cells))
                   .frame(FrameSpec{}.maxWidth(INFINITY))
                   .padding(EdgeInsets{9, 0, 9, 0})
                   .background(Shape::roundedRect(9).fill(Palette::codesBlack28));
    // The box to be filled next is outlined while the field has focus. After a typo no box is
    // outlined, since the red edge around the whole row marks the key instead.
    if (focused.get() && i == next && !bad)
      box = box.overlay(Shape::roundedRect(9).strokeBorder(Palette::codesWhite35, 1.5));
    boxes.push_back(std::move(box).id(ViewId("box." + std::to_string(i))));
  }
  const PaletteColor edge = bad ? Palette::codesRed75 : Palette::codesWhite06;
  View row = HStack(VAlign::center, 6, std::move(boxes))
                 .padding(12)
                 .background(Shape::roundedRect(16).fill(Palette::hairline))
                 .overlay(Shape::roundedRect(16).strokeBorder(edge, bad ? 1.5 : 1));
  // A gain of focus while the panel lacks the keys claims them, then focuses again.
  const auto retook = ctx.state<bool>("retook", false);
  const auto appeared = ctx.state<bool>("appeared", false);
  const CodesKeyboard kb = ctx.env(codesKeyboard);
  // The focus binding is wrapped so that a change of focus does more than set the flag. The flag
  // is stored first, then the helper gets the retook mark and the keyboard's two functions. The
  // captures are state handles and a copy of the keyboard value, so the binding can outlive this
  // body.
  Binding<bool> focus([focused] { return focused.get(); },
                      [focused, retook, kb](bool on) {
                        focused.set(on);
                        fireOnceWhenReady(on, retook.binding(), [focused] { focused.set(true); }, kb.hasIt, kb.take);
                      });
  View input = TextField(text, "")
                   .focused(focus)
                   .onSubmit(submit)
                   .opacity(fieldOpacity)
                   .accessibilityLabel("Enter your recovery key");
  return ZStack(Alignment::center(), {input, row.allowsHitTesting(false)})
      .contentShape(Shape::rect())
      .onTapGesture([focused] { focused.set(true); })
      .onAppear([appeared, kb, focused] {
        // The mark makes this run once for the pane's state, so a second appearance doesn't pull
        // the keyboard or the focus back from where the person has put it.
        if (appeared.get()) return;
        appeared.set(true);
        // Both functions may be unset, and each is tested before it is called. The keyboard is
        // taken only when hasIt exists and answers no; focus is set afterwards in either case.
        if (kb.hasIt && !kb.hasIt() && kb.take) kb.take();
        focused.set(true);
      });
}

View CodesRecoveryEntryPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  const auto& problem = sync->problem.get();
  // Only the typo turns the field red and changes the foot's sentence. Another problem still shows
  // in its line below the boxes, with the field in its normal look.
  const bool bad = problem && problem->as<CodesSyncFailure::RecoveryKeyTypo>();
  // The text is kept on the model and not in the pane's state, so it is still there when this pane
  // is built anew, and enterRecoveryKey takes no argument. Once the model is gone, reading gives
  // an empty string and writing does nothing.
  Binding<std::string> typed(
      [weak] {
        auto m = weak.lock();
        return m ? m->typedKey.get() : std::string();
      },
      [weak, bad](std::string value) {
        auto m = weak.lock();
        if (!m) return;
        m->typedKey = std::move(value);
        // The typo goes away as soon as the person edits the key.
        if (bad) m->problem = std::nullopt;
      },
      sync.get());
  // One action for the Return key in the field and for the button. It calls the model without
  // guarded, so any check on a running step is up to enterRecoveryKey.
  const auto submit = [weak] {
    if (auto m = weak.lock()) m->enterRecoveryKey();
  };
  HalvoButton cancel = button("Cancel", HalvoButton::Kind::secondary(), [weak] {
    if (auto m = weak.lock()) m->setRoute(std::nullopt);
  });
  HalvoButton unlock = button("Unlock codes", HalvoButton::Kind::primary(), submit);
  unlock.isBusy = sync->busy.get();
  return VStack(
      HAlign::leading, 0,
      {styledText("Enter your recovery key", HalvoType::headline),
       styledText("Type or paste it. Dashes, spaces and capitals don't matter; O is 0, I and L are 1.",
                 HalvoType::body)
           .fixedSize(false, true)
           .padding(EdgeInsets{3, 0, 12, 0}),
       View(CodesKeyEntry{typed, bad, submit}), problemOf(sync, 10),
       above(14, codesPaneFoot(bad ? "Checked on this Mac. Nothing was sent, so a typo never counts as a try."
                                   : "7 groups of 4. You saved it as a file, a print or a copy.",
                               {View(cancel), View(unlock)}))});
}

// Whole minutes, rounded down: 59 seconds give "just now", 60 give "1 min ago" and 150 give "2 min
// ago". There is no larger unit, so two hours read "120 min ago".
std::string CodesRequestPane::age(CodesSyncDate requestedAt, CodesSyncDate now) {
  const double seconds = now - requestedAt;
  // Written as a negated >= so that a request time ahead of this clock, which makes the difference
  // negative, and a value that is not a number both end in "just now" and never reach the cast.
  if (!(seconds >= 60)) return "just now";
  std::string out = std::to_string(static_cast<long long>(seconds / 60));
  out += " min ago";
  return out;
}

// The trusted Mac's side of the approval. The request's step selects the content: listed offers
// Review, reviewing waits for the words, compared shows them with Approve, and the last two steps
// report that the request can't go on.
View CodesRequestPane::body(Ctx&) const {
  if (!sync) return View();
  using S = CodesApprovalRequest::Step;
  std::weak_ptr<CodesSyncModel> weak = sync;
  const auto now = nowOf(*sync);
  CodesPeekBand band;
  band.left = {glyphs::view(Glyph::shieldKey, 12.6, Font::medium, 18)
                   .frame(18, 18)
                   .foregroundColor(Palette::mintLight)
                   .accessibilityHidden(),
               styledText("Request", HalvoType::rowTitle)};
  // Read again while the pane shows, so its minutes keep counting.
  band.right = {TimelineView(TimelineSchedule::periodic(kAgeEvery), [s = sync, at = request.requestedAt](double) {
    return styledText(age(at, nowOf(*s)), HalvoType::detail);
  })};
  // One text: the asking Mac in white semibold, the sentence running on after it.
  const auto header = [this](std::optional<std::string> sentence) {
    const HalvoType base = HalvoType::body;
    HalvoType strong = base;
    strong.weight = HalvoType::Weight::semibold;
    strong.ink = Palette::ink;
    Text text = strong.textRun(request.deviceName + " wants your codes.");
    if (sentence) text = text + base.textRun(" " + *sentence);
    return halvoType(text, base).fixedSize(false, true);
  };
  const auto problem = [this] {
    const auto& p = sync->problem.get();
    return p ? View(CodesSyncProblemLine{*p, sync}) : View();
  };
  // A copy for the button actions, which run later and must act on the request that was on screen.
  const auto request_ = request;
  CodesLink notMe;
  notMe.title = "Not me";
  // Refusing calls the model directly and ignores the busy flag, so a person can say no while a
  // review is still fetching the words.
  notMe.action = [weak, request_] {
    if (auto m = weak.lock()) m->deny(request_);
  };
  const View notMeView = View(notMe).help(CodesSyncFailure{CodesSyncFailure::WordsMismatchOnTrusted{""}}.message(now));
  const auto actions = [](std::vector<View> row) { return above(4, HStack(VAlign::center, 10, std::move(row))); };
  std::vector<View> content;
  switch (request.step) {
    case S::compared: {
      HalvoButton approve = button("Approve", HalvoButton::Kind::primary(), [weak, request_] {
        auto m = weak.lock();
        // Makes the same busy check as guarded, but can't use it: the owner has to be asked first,
        // which takes a coroutine. That coroutine needs the codes model's start function to run,
        // so without a codes model or that function the click does nothing.
        if (!m || m->busy.peek() || !m->codes() || !m->codes()->seams.start) return;
        // The strong pointer is moved into the task's parameters by copy, so the model lives until
        // the approval has ended even if the pane closes during the prompt.
        m->codes()->seams.start(approving(m, request_));
      });
      approve.glyph = Glyph::touchID;
      approve.glyphSize = 15;
      approve.isBusy = sync->busy.get();
      content = {View(CodesPairWords{request.words}),
                 header("Does it show the same four words? Approve only if you're setting up a Mac right now."),
                 problem(), actions({notMeView, Spacer(), View(approve)})};
      break;
    }
    case S::listed: {
      HalvoButton review = button("Review", HalvoButton::Kind::primary(), [weak, request_] {
        guarded(weak, false, std::nullopt, [request_](CodesSyncModel& m) { return m.review(request_); });
      });
      review.isBusy = sync->busy.get();
      content = {header("Review shows four words here and on that Mac. Approve only if you're setting up a Mac right now."),
                 problem(), actions({notMeView, Spacer(), View(review)})};
      break;
    }
    // No words have arrived, so there is nothing to approve yet; refusing is the one action on
    // offer.
    case S::reviewing:
      content = {View(CodesStage{"Getting the four words", CodesStage::Status::now, std::nullopt}), problem(),
                 actions({notMeView, Spacer()})};
      break;
    case S::alreadyUsed: {
      CodesLink ok;
      ok.title = "OK";
      ok.padding = EdgeInsets{0, 2, 0, 2};
      ok.action = [weak, id = request.id] {
        auto m = weak.lock();
        if (!m) return;
        // Closing adds the id to a copy of the closed set and assigns the whole set back, so the
        // change goes through the property itself. Inserting an id that is already there changes
        // nothing.
        auto closed = m->closed.peek();
        closed.insert(id);
        m->closed = std::move(closed);
      };
      // The message gets a hash of the request's id and not the id itself. This failure is built
      // for the line here and leaves the model's own problem untouched.
      const CodesSyncFailure used{CodesSyncFailure::ApprovalUsed{codesSyncLogHash(request.id), request.at}};
      content = {header(std::nullopt),
                 HStack(VAlign::top, 8, {View(CodesSyncProblemLine{used, sync}), View(ok).fixedSize()})};
      break;
    }
    // No button is offered in this step, not even "Not me": the pane shows who asked and the
    // reason.
    case S::changed:
      content = {header(std::nullopt),
                 View(CodesSyncProblemLine{CodesSyncFailure{CodesSyncFailure::ApprovalChanged{codesSyncLogHash(request.id)}},
                                           sync})};
      break;
  }
  return VStack(HAlign::leading, 0, {View(band), pairBody(std::move(content))});
}

View CodesApprovedWings::body(Ctx&) const {
  // Each side keeps to its wing, so a long name truncates instead of running under the notch.
  constexpr double kInset = 11;
  // The inset is taken off because the row adds it again as side padding. With a wing of 120 the
  // content gets 120 - 11 = 109, and content plus inset fill the wing exactly.
  const FrameSpec wing = FrameSpec{}.maxWidth(kCodesSyncApprovedWing - kInset);
  return HStack(VAlign::center, 0,
                {HStack(VAlign::center, 7,
                        {View(CodesDoneMark{}), styledText("Approved", HalvoType::rowTitle)})
                     .frame(wing.alignment(Alignment::leading())),
                 Spacer(),
                 HStack(VAlign::center, 7,
                        {styledText(name, HalvoType::detail)
                             .lineLimit(1)
                             .truncationMode(TruncationMode::tail),
                         glyphs::view(Glyph::laptop, 10.416, Font::medium, 16)
                             .frame(16, 16)
                             .foregroundColor(Palette::inkSecondary)
                             .accessibilityHidden()})
                     .frame(wing.alignment(Alignment::trailing()))})
      .padding(EdgeInsets{0, kInset, 0, kInset})
      .frame(FrameSpec{}.minHeight(37).maxHeight(37))
      .accessibilityElement(AccessibilityChildren::combine);
}

namespace {

// Builds the foot for panes that stand in for the list, where the usual sync line would not fit
// the state. The line has no link, and the right side is an empty view.
View syncFoot(const std::shared_ptr<CodesSyncModel>& sync, bool paused) {
  CodesSyncLine line;
  if (paused) {
    line.glyph = Glyph::cloudWarn;
    line.tint = CodesSyncLine::Tint::warn;
    line.text = "Sync paused until your codes are back";
  } else {
    line.glyph = Glyph::lock;
    line.tint = CodesSyncLine::Tint::quiet;
    line.text = "Codes hidden on this Mac";
  }
  return View(CodesSyncFoot{line, sync, View()});
}

View problemLine(const std::shared_ptr<CodesSyncModel>& sync) {
  const auto& p = sync->problem.get();
  return p ? View(CodesSyncProblemLine{*p, sync}) : View();
}

}  // namespace

// Shown in place of the codes when a failure has cleared them from view. The glyph, the title, the
// sentence and the buttons are all worked out from the failure, while a problem met during a fix
// shows separately below them.
View CodesClearedPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  // These failures get the lock, the others the warning sign. The paused flag is worked out apart
  // from this one: it picks the foot's text, for the two cases in which the store could not be
  // read.
  const bool locks = failure.as<CodesSyncFailure::Removed>() || failure.as<CodesSyncFailure::SignedOut>() ||
                     (failure.engineFailure() && failure.row() == 3);
  const bool paused =
      failure.as<CodesSyncFailure::StoreUnreadableSyncing>() || failure.as<CodesSyncFailure::StoreUnreadableOffline>();
  CodesLockedBody b;
  b.glyph = locks ? Glyph::lock : Glyph::warning;
  b.glyphSize = 26;
  b.glyphWeight = locks ? 1.8 : 1.9;
  // Not every failure has a title for this pane, so its ordinary message is the fallback and the
  // title is never missing.
  b.title = failure.clearedTitle().value_or(failure.message(nowOf(*sync)));
  b.sentence = failure.clearedDetail();
  const auto labelOf = [this](CodesSyncAction action) {
    // For a removed Mac, the approve action names the Mac that removed it; other actions and other
    // failures use the action's general title.
    const auto* removed = failure.as<CodesSyncFailure::Removed>();
    if (removed && action == CodesSyncAction::approveFromAnotherMac)
      return "Approve from " + removed->by;  // whole; the pill cuts its line only where it lacks the width
    return std::string(title(action));
  };
  // Makes the handler for a given action. The failure is copied in, so the handler passes on the
  // one this pane was built from.
  const auto fixing = [weak, f = failure](CodesSyncAction action) {
    return [weak, f, action] {
      if (auto m = weak.lock()) m->run(action, f);
    };
  };
  // The secondary action goes in first, so the main one ends up last in the row. Either may be
  // missing, and only the main button shows the busy state.
  if (const auto other = failure.secondaryAction())
    b.acts.push_back(View(button(labelOf(*other), HalvoButton::Kind::secondary(), fixing(*other))));
  if (const auto fix = failure.action()) {
    HalvoButton main = button(labelOf(*fix), HalvoButton::Kind::primary(), fixing(*fix));
    main.isBusy = sync->busy.get();
    b.acts.push_back(View(main));
  }
  return VStack(HAlign::leading, 10, {View(b), problemLine(sync), syncFoot(sync, paused)});
}

// Offers two ways to get the codes back, the recovery key or another Mac. The name of that Mac may
// be unknown: the sentence helper takes the optional as it is, and the button falls back to
// "another Mac". The foot is the paused one, whatever else is going on.
View CodesUnreadablePane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  CodesLockedBody b;
  b.glyph = Glyph::warning;
  b.glyphSize = 26;
  b.glyphWeight = 1.9;
  b.title = "Halvo couldn't read your codes on this Mac";
  b.sentence = syncPausedSentence(from);
  b.acts.push_back(View(button("Use recovery key", HalvoButton::Kind::secondary(), [weak] {
    if (auto m = weak.lock()) m->useRecoveryKeyInstead();
  })));
  HalvoButton join = button("Get them from " + from.value_or("another Mac"), HalvoButton::Kind::primary(), [weak] {
    if (auto m = weak.lock()) m->askToJoin();
  });
  join.isBusy = sync->busy.get();
  b.acts.push_back(View(join));
  return VStack(HAlign::leading, 10, {View(b), problemLine(sync), syncFoot(sync, true)});
}

// Lists the codes that sync has put aside, each with a way to drop it or add it back. The list is
// read anew on each build, so a handled row goes away once the model's list no longer holds it.
View CodesSetAsidePane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  const auto items = sync->sync()->setAsideCodes();
  const bool busy = sync->busy.get();
  std::vector<View> column{problemLine(sync)};
  if (items.empty()) {
    column.push_back(styledText("Nothing is set aside.", textStyle(12.5, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary))
                         .padding(EdgeInsets{18, 8, 10, 8}));
  } else {
    std::vector<View> rows;
    for (const auto& item : items) {
      CodesLink discard;
      discard.title = "Discard";
      discard.padding = EdgeInsets{4, 2, 4, 2};
      // The id is copied out of the item because the list is local to this body. Both actions run
      // through guarded, so Discard, which stays enabled, does nothing during another step, while
      // Add back is disabled outright.
      discard.action = [weak, id = item.id] {
        guarded(weak, false, std::nullopt, [id](CodesSyncModel& m) { return m.discard(id); });
      };
      HalvoButton add = button("Add back", HalvoButton::Kind::secondary(), [weak, id = item.id] {
        guarded(weak, false, std::nullopt, [id](CodesSyncModel& m) { return m.addBack(id); });
      });
      add.size = HalvoButton::Size::small;
      add.glyph = Glyph::undo;
      add.glyphWeight = Font::medium;
      // An empty account becomes a single space, and the line has a fixed height of 15, so rows
      // with and without an account are equally tall.
      const std::string account = item.account.empty() ? std::string(" ") : item.account;
      rows.push_back(
          HStack(VAlign::center, 12,
                 {View(CodesMark{item.issuer, item.mark, 30}),
                  VStack(HAlign::leading, 3,
                         {styledText(item.issuer, HalvoType::pageTitle).lineLimit(1).truncationMode(TruncationMode::tail),
                          styledText(account, textStyle(12, HalvoType::Weight::regular, 1.0, 0, Palette::inkSecondary))
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)
                              .frame(FrameSpec{}.minHeight(15).maxHeight(15))})
                      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                  View(discard).fixedSize(), View(add).disabled(busy)})
              .padding(EdgeInsets{9, 10, 9, 10})
              .id(ViewId("setAside." + item.id)));
    }
    // The negative side padding takes back 8 of the 10 points each row has inside, so the content
    // sits 2 points from the column's edge while the row itself reaches further out.
    column.push_back(VStack(HAlign::center, 0, std::move(rows)).padding(EdgeInsets{0, -8, 0, -8}));
  }
  CodesFoot foot;
  foot.glyph = Glyph::lock;
  foot.glyphSize = 13;
  foot.glyphWeight = 2.0;
  foot.text = "On this Mac only. Add one back as a new code, or discard it.";
  column.push_back(View(foot).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())));
  return VStack(HAlign::leading, 10, std::move(column));
}

// The last question before the reset email. Sending is a guarded step that leaves the route in
// place, so this pane stays to show a problem if the step fails.
View CodesResetAskPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  HalvoButton cancel = button("Cancel", HalvoButton::Kind::secondary(), [weak] {
    if (auto m = weak.lock()) m->setRoute(std::nullopt);
  });
  HalvoButton send = button("Send the link", HalvoButton::Kind::tinted({Palette::red, Palette::legibleTint(Palette::red)}),
                            [weak] {
                              guarded(weak, false, std::nullopt, [](CodesSyncModel& m) { return m.sendResetEmail(); });
                            });
  send.isBusy = sync->busy.get();
  return VStack(HAlign::leading, 0,
                {View(CodesHeroLeft{Glyph::warning, CodesHeroLeft::Mark::plain, "Reset your codes and passwords by email?",
                                    resetByEmailSentence(sync->sync()->accountEmail())}),
                 problemOf(sync, 12),
                 above(16, codesPaneFoot("The link works once, for 1 hour.", {View(cancel), View(send)}))});
}

View CodesResetSentPane::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  HalvoButton done = button("Done", HalvoButton::Kind::primary(), [weak] {
    if (auto m = weak.lock()) m->setRoute(std::nullopt);
  });
  // The address arrives already masked in the pane's payload and is put into the sentence as it
  // is.
  std::string sentence = "We sent a link to ";
  sentence += masked;
  sentence += ". The reset happens 72 hours after you confirm, and you can cancel it until then.";
  return VStack(HAlign::leading, 0,
                {View(CodesHeroLeft{Glyph::check, CodesHeroLeft::Mark::ok, "Check your email", sentence}),
                 above(16, codesPaneFoot(std::nullopt, {View(done)}))});
}

// Maps the pane's kind to its view. Each case reads the payload type that belongs to its kind with
// std::get, which throws on a mismatch, so whoever makes a pane must set kind and payload
// together. A new case needs an entry here and in codesSyncSwapKey.
View CodesSyncPaneView::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  switch (pane.kind) {
    case PaneCase::intro: return View(CodesSyncIntroPane{sync});
    case PaneCase::turnOnStages:
      return View(CodesSyncStagesPane{sync, std::get<CodesTurnOnProgress>(pane.payload)});
    case PaneCase::turnOnKey:
      return View(CodesSyncKeyPane{sync, std::get<CodesRecoveryKey>(pane.payload), "Save your recovery key",
                                   [weak] {
                                     // Finishing clears the route before the step starts and names
                                     // no route for a failure. The recovery case below differs in
                                     // that it passes recoveryEntry as its failure route.
                                     guarded(weak, true, std::nullopt, [](CodesSyncModel& m) { return m.finishTurnOn(); });
                                   }});
    case PaneCase::recoveryKey:
      return View(CodesSyncKeyPane{sync, std::get<CodesRecoveryKey>(pane.payload), "Save your new recovery key",
                                   [weak] {
                                     guarded(weak, true, routeOf(CodesSyncRoute::Case::recoveryEntry),
                                             [](CodesSyncModel& m) { return m.finishRecovery(); });
                                   }});
    case PaneCase::syncOn: return View(CodesSyncOnPane{sync, std::get<std::int64_t>(pane.payload)});
    case PaneCase::newMac: return View(CodesNewMacPane{sync, std::get<CodesAccountVault>(pane.payload), std::nullopt});
    case PaneCase::bringCodes: {
      // This Mac's count as the codes model holds it now; none loaded yet counts 0.
      const auto& codes = sync->codes();
      // The count is set even when it is 0, and that is what makes CodesNewMacPane use its texts
      // for bringing codes in. The account passed with it is empty, so its approve tile reads
      // "another Mac".
      const std::int64_t own = codes && codes->vault ? static_cast<std::int64_t>(codes->vault->items().size()) : 0;
      return View(CodesNewMacPane{sync, CodesAccountVault{std::nullopt, {}}, own});
    }
    case PaneCase::waiting: return View(CodesWaitPane{sync, std::get<CodesEnrollment>(pane.payload)});
    case PaneCase::recoveryStages:
      return View(CodesRecoveryStagesPane{sync, std::get<CodesRecoveryProgress>(pane.payload)});
    case PaneCase::request: return View(CodesRequestPane{sync, std::get<CodesApprovalRequest>(pane.payload)});
    case PaneCase::approved: return View(CodesApprovedWings{std::get<std::string>(pane.payload)});
    case PaneCase::cleared: return View(CodesClearedPane{sync, std::get<CodesSyncFailure>(pane.payload)});
    case PaneCase::unreadable:
      return View(CodesUnreadablePane{sync, std::get<std::optional<std::string>>(pane.payload)});
    case PaneCase::resetSent: return View(CodesResetSentPane{sync, std::get<std::string>(pane.payload)});
    case PaneCase::recoveryWhy: return View(CodesRecoveryWhyPane{sync});
    case PaneCase::recoveryEntry: return View(CodesRecoveryEntryPane{sync});
    case PaneCase::setAside: return View(CodesSetAsidePane{sync});
    case PaneCase::resetAsk: return View(CodesResetAskPane{sync});
  }
  return View();
}

// One line at the foot of the list, with the sync state on the left and whatever the caller
// supplies on the right. The left side has the higher layout priority, and its text is the part
// that truncates.
View CodesSyncFoot::body(Ctx&) const {
  // The quiet tint is the starting value, so a tint that is neither ok nor warn stays grey.
  PaletteColor tint = Palette::inkTertiary;
  if (line.tint == CodesSyncLine::Tint::ok) tint = Palette::green;
  if (line.tint == CodesSyncLine::Tint::warn) tint = Palette::orange;
  const double box = glyphBox(line.glyph);
  std::vector<View> left{glyphs::view(line.glyph, box * 0.7 * glyphs::sizeFactor(line.glyph), Font::medium, box)
                             .frame(box, box)
                             .foregroundColor(tint)
                             .accessibilityHidden()};
  std::vector<View> words;
  // The lead and the text are separate runs in a stack without spacing, so a space between them
  // has to be part of one of the strings.
  if (line.lead) words.push_back(styledText(*line.lead, textStyle(11.5, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary)).lineLimit(1));
  words.push_back(styledText(line.text, HalvoType::captionLabel)
                      .lineLimit(1)
                      .truncationMode(TruncationMode::tail));
  left.push_back(HStack(VAlign::center, 0, std::move(words)));
  // There are two kinds of link: turnOn asks the model to refresh, and any other value becomes
  // "Try now", which pokes the sync engine. With a null model the link still shows and a click
  // does nothing.
  if (line.link) {
    CodesLink link;
    link.padding = EdgeInsets{4, 2, 4, 2};
    std::weak_ptr<CodesSyncModel> weak = sync;
    if (*line.link == CodesSyncLine::Link::turnOn) {
      link.title = "Turn on sync";
      link.action = [weak] {
        if (auto m = weak.lock()) m->refresh();
      };
    } else {
      link.title = "Try now";
      link.action = [weak] {
        if (auto m = weak.lock()) m->sync()->poke();
      };
    }
    left.push_back(View(link).fixedSize());
  }
  return HStack(VAlign::center, 10,
                {HStack(VAlign::center, 6, std::move(left)).foregroundColor(Palette::inkTertiary).layoutPriority(1),
                 Spacer(),
                 HStack(VAlign::center, 6, {right})})
      .frame(FrameSpec{}.minHeight(26))
      .accessibilityElement(AccessibilityChildren::contain);
}

// Turns the model's banner items into rows. An item is either an arrival, which is good news and
// clears itself, or a failure with up to two actions. Each row's id comes from the item's
// identity, so a row is followed across builds by what it says and not by its place.
View CodesSyncBanners::body(Ctx&) const {
  if (!sync) return View();
  std::weak_ptr<CodesSyncModel> weak = sync;
  std::vector<View> rows;
  for (const auto& item : sync->banners()) {
    CodesBanner banner;
    if (const auto* arrival = std::get_if<CodesSyncArrival>(&item.value)) {
      const bool recovered = arrival->kind == CodesSyncArrival::Case::recovered;
      banner.glyph = Glyph::check;
      banner.tint = Palette::green;
      const std::string locale = codesSyncLocale();
      banner.text = recovered ? recoveryAcceptedSentence(arrival->codes, locale)
                              : approvedSentence(arrival->by, arrival->codes, locale);
      banner.small = recovered ? "From now on they stay in sync here too." : "From now on they stay in sync on both.";
      banner.perform = [] {};
      // The arrival is cleared when its banner leaves the screen and not when it is drawn, so it
      // is shown before it is forgotten. The banner has no button for this, hence the empty
      // perform.
      rows.push_back(View(banner).id(ViewId("banner." + item.identity())).onDisappear([weak] {
        if (auto m = weak.lock()) m->sync()->clearArrival();
      }));
      continue;
    }
    const auto& failure = std::get<CodesSyncFailure>(item.value);
    // A cancelled reset travels as a failure but is good news, so it gets the check, the green
    // tint and an OK that dismisses it. It is tested before the general action below, so OK wins
    // even if the failure has an action of its own.
    const bool cancelled = failure.as<CodesSyncFailure::ResetCancelled>() != nullptr;
    banner.glyph = cancelled ? Glyph::check : Glyph::warning;
    banner.tint = cancelled ? Palette::green : Palette::orange;
    banner.text = failure.message(nowOf(*sync));
    const auto fix = failure.action();
    // The technical line shows only once the details are open and the failure's main action is the
    // one that opens them; an empty action compares unequal. Code 12 with the reason "offline"
    // would read "12 (offline)".
    if (sync->detailsOpen.get() && fix == CodesSyncAction::showDetails) {
      std::string small = std::to_string(failure.code());
      small += " (";
      small += failure.logReason();
      small += ")";
      banner.small = small;
    }
    banner.perform = [] {};
    if (cancelled) {
      banner.action = "OK";
      banner.perform = [weak] {
        if (auto m = weak.lock()) m->sync()->dismissProblem();
      };
    } else if (fix) {
      // After the diagnostics were copied the same button reads "Copied", but it still runs the
      // action on another click. The second button below follows the same rule, as either one may
      // carry the copy action.
      banner.action = *fix == CodesSyncAction::copyDiagnostics && sync->copiedDiagnostics.get() ? std::string("Copied")
                                                                                               : std::string(title(*fix));
      // The failure is a reference into the item, but the capture copies the object, so the action
      // stays valid after the loop has moved on.
      banner.perform = [weak, action = *fix, failure] {
        if (auto m = weak.lock()) m->run(action, failure);
      };
    }
    if (const auto other = failure.secondaryAction()) {
      const std::string label =
          *other == CodesSyncAction::copyDiagnostics && sync->copiedDiagnostics.get() ? "Copied" : std::string(title(*other));
      banner.second = CodesBanner::Second{label, [weak, action = *other, failure] {
                                            if (auto m = weak.lock()) m->run(action, failure);
                                          }};
    }
    rows.push_back(View(banner).id(ViewId("banner." + item.identity())));
  }
  // With no rows the result is an empty view and not an empty stack.
  if (rows.empty()) return View();
  return VStack(HAlign::leading, 8, std::move(rows));
}

// Gives the number of synced Macs as a sentence while the state holds a status, and the caller's
// fallback in any other state or without a model. The raw pointer is only read during the call and
// not kept.
std::string CodesSyncHeaderLine::text(const std::string& fallback, const CodesSyncModel* sync) {
  if (!sync) return fallback;
  // The state is held in a local, since get_if returns a pointer into it that has to stay valid
  // while the sentence is made.
  const auto state = sync->syncState();
  if (const auto* on = std::get_if<CodesSyncStatus>(&state.value)) return syncedOnMacsSentence(on->macs);
  return fallback;
}

View CodesSyncHeaderLine::body(Ctx&) const {
  return styledText(text(fallback, sync.get()),
                   textStyle(12, HalvoType::Weight::regular, 1.3, 0, Palette::windowInkSecondary));
}

}  // namespace halvo
