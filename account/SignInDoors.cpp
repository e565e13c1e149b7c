/*
 * Draws the browser sign-in in two looks, one for settings and one as a small row, both driven by
 * a shared flow. Each look checks the flow in the same order: a progress line if there is one,
 * else the buttons that start a sign-in, else the waiting view with a paste field once the flow
 * offers it. The flow owns the state of the sign-in, while the pasted text and the busy flag are
 * view state. Timelines redraw as time passes, so the paste field can appear and an old outcome
 * can go away without any event.
 */
#include "account/SignInDoors.hpp"

#include <chrono>

#include "account/AccountControls.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;
using accountui::ButtonKind;
using quorvo::QuorvoSignInFlow;
namespace signin = quorvo::signin;

namespace {

// The settings look's note: 11.5 points, line height 1.3.
View note(std::string text, Color ink = Palette::windowInkSecondary) {
  return styledText(std::move(text), textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, PaletteColor(ink)))
      .fixedSize(false, true);
}

// A paste is trimmed of white space and line breaks of any script: a text of no-break
// spaces is as empty as one of blanks.
std::string signInDoorsTrimmed(const std::string& s) { return std::string(platform::trimmed(s)); }

// The submission of a pasted text, shared by both looks.
void submit(platform::Executor* loop, const std::shared_ptr<QuorvoSignInFlow>& flow, State<std::string> pasted,
            State<bool> pasting) {
  // The return key reaches this function without passing the button, so the busy flag is checked
  // here and a second submission during the first is dropped.
  if (pasting.get()) return;
  auto text = signInDoorsTrimmed(pasted.get());
  // Must come before the flag is set: only the callback below clears it, and without a spawned
  // task it would stay on.
  if (text.empty() || !loop) return;
  pasting.set(true);
  // The flow still cleans off quotes and brackets itself.
  platform::spawn(*loop, flow->submitPasted(std::move(text)), [pasted, pasting](QuorvoSignInFlow::Handled h) {
    // Cleared for every result, so the person can try again. The text itself is emptied only after
    // a completed sign-in; after a failure it stays in the field to be corrected.
    pasting.set(false);
    if (h.kind == QuorvoSignInFlow::Handled::Kind::finished && h.outcome &&
        h.outcome->kind == QuorvoSignInFlow::Outcome::Kind::signedIn)
      pasted.set("");
  });
}

// The host clock's wall time in seconds, where a timeline that starts now is anchored.
double wallSeconds(Ctx& ctx) {
  // Gives the same scale that `wallAt` reads back, seconds since the epoch, so a timeline's start
  // and its firings can be compared with the flow's times.
  return std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
}

// A timeline's firing instant as the flow's wall time.
QuorvoSignInFlow::Wall wallAt(double instant) {
  // Rounds instead of cutting off, because a double rarely holds the exact instant: 4.9999999 s
  // becomes 5000000 µs, where a plain cast would give 4999999.
  return QuorvoSignInFlow::Wall{} + std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(instant));
}

std::string browserTooltip(const std::string& site) {
  return "Opens " + site + ". If your browser is signed in there already, one click signs Halvo in.";
}

}  // namespace

// Removes what the identity line next to it already says. With X beside it, "Signed in as X."
// gives nothing to show, and "Signed in as X. Sync is on." gives "Sync is on." Without an identity
// the sentence stays whole.
std::optional<std::string> signInOutcomeText(const std::string& sentence,
                                             const std::optional<std::string>& besideIdentity) {
  if (!besideIdentity || besideIdentity->empty()) return sentence;
  const std::string identity = "Signed in as " + *besideIdentity + ".";
  if (sentence == identity) return std::nullopt;
  // The space is part of the match. With "a" beside it, "Signed in as a.b." also starts with
  // "Signed in as a.", but it names someone else and must not be cut. The +1 skips that same
  // space.
  if (sentence.starts_with(identity + " ")) return sentence.substr(identity.size() + 1);
  return sentence;
}

// The handlers below capture the shared pointer `f`, so the flow stays alive for as long as a
// button or timeline can still call it.
View SettingsSignInDoors::body(Ctx& ctx) const {
  auto f = flow;
  auto pasted = ctx.state("pasted", std::string());
  auto pasting = ctx.state("pasting", false);
  // Progress comes before the waiting check, so no button can start or restart a sign-in while a
  // progress line is shown.
  if (const auto& progress = f->progress()) return note(*progress);
  if (!f->waiting()) {
    // A door without a provider means the browser. `start` runs before the flow begins, so
    // whatever the caller resets there cannot wipe out a failure reported right after. The failure
    // goes back with its door, so the caller knows which button it belongs to.
    auto press = [f, start = onStart, fail = onFailure](Door door) {
      if (start) start();
      auto failure = door.provider ? f->begin(*door.provider) : f->beginInBrowser();
      if (failure && fail) fail(door, *failure);
    };
    auto doorButton = [&](Door door) {
      std::string title = door.provider ? "Continue with " + std::string(signin::label(*door.provider))
                                        : "Continue in browser";
      // A provider's tip repeats its title, while the browser door names the site that will open.
      std::string tip = door.provider ? title : browserTooltip(siteName);
      return accountui::button(title, ButtonKind::secondary, [press, door] { press(door); }, false, disabled).help(tip);
    };
    auto emailButton = [&] {
      return accountui::button("Use email", ButtonKind::secondary, useEmail, false, disabled)
          .help("Signs in with your email and password instead.");
    };
    // Both layouts are built in full, because the choice between them is made only when the width
    // is known. That is why each button is made twice.
    std::vector<View> oneRow{doorButton(Door{})};
    std::vector<View> providers;
    for (auto p : signin::allProviders) {
      oneRow.push_back(doorButton(Door{p}));
      providers.push_back(doorButton(Door{p}));
    }
    // Without a `useEmail` handler the button is left out of both layouts, not shown disabled.
    if (useEmail) {
      oneRow.push_back(emailButton());
      providers.push_back(emailButton());
    }
    // The single row comes first and is used when it fits the width. Otherwise the browser button
    // stands alone above a row with the rest.
    return ViewThatFits({HStack(VAlign::center, 8, std::move(oneRow)),
                         VStack(HAlign::leading, 8, {doorButton(Door{}), HStack(VAlign::center, 8, std::move(providers))})},
                        Axis::horizontal);
  }
  // Local copies, so the timeline's closure, which runs again later, captures these values and not
  // the view itself.
  auto loopPtr = loop;
  auto appName = f->appName();
  auto app = f->app();
  // Every 5 s from the panel's build, each firing judged at its own instant.
  const double built = wallSeconds(ctx);
  return TimelineView(TimelineSchedule::periodic(5, built), [=](double instant) -> View {
    std::vector<View> column{note(signin::copy::waiting(appName)),
                             HStack(VAlign::center, 8,
                                    {accountui::button("Open again", ButtonKind::secondary, [f] { (void)f->openAgain(); })
                                         .help("Opens the same sign-in page in your browser again"),
                                     accountui::button("Start over", ButtonKind::secondary,
                                                       [f, pasted] {
                                                         // The text belongs to the sign-in being dropped.
                                                         // Left in place, it would turn up in the paste field
                                                         // of the next one.
                                                         pasted.set("");
                                                         f->startOver();
                                                       })
                                         .help("Forgets this sign-in so you can choose again")})};
    // The field can come up to one interval late: if `offersPaste` turns true 12 s after the
    // build, the firing at 15 s is the first to show it.
    if (f->offersPaste(wallAt(instant))) {
      // One action for both the return key and the button. `submit` repeats the checks because the
      // field is not held back when the button is disabled.
      auto go = [loopPtr, f, pasted, pasting] { submit(loopPtr, f, pasted, pasting); };
      // Trimmed the same way as in `submit`, so the button is off exactly when the text would be
      // refused as empty.
      bool empty = signInDoorsTrimmed(pasted.get()).empty();
      column.push_back(VStack(
          HAlign::leading, 6,
          {halvoType(Text(std::string(signin::copy::pasteOffer)), textStyle(13, HalvoType::Weight::medium, 1.25)),
           HStack(VAlign::center, 6,
                  {accountui::field(app + "://auth?code=…", pasted.binding(), 260, go),
                   accountui::button(pasting.get() ? "Signing in…" : "Sign in", ButtonKind::primary, go, pasting.get(),
                                     empty)}),
           note(signin::copy::pasteHelp(appName))}));
    }
    return VStack(HAlign::leading, 8, std::move(column));
  });
}

// The flow's outcome line, looked at each minute from its build and shown while it is fresh
// at that minute's instant; `draw` gives its look (failed or not).
static View freshOutcome(Ctx& ctx, const std::shared_ptr<QuorvoSignInFlow>& f,
                         const std::optional<std::string>& besideIdentity,
                         std::function<View(const std::string&, bool failed)> draw) {
  // Nothing is drawn in three cases: the flow has no outcome, the identity line already says all
  // of it, or the outcome is no longer fresh.
  const auto& outcome = f->outcome();
  if (!outcome) return EmptyView();
  auto text = signInOutcomeText(outcome->sentence, besideIdentity);
  if (!text) return EmptyView();
  // Copied by value, because `outcome` refers into the flow, which may change while the timeline
  // still holds this closure.
  auto o = *outcome;
  auto line = *text;
  return TimelineView(TimelineSchedule::periodic(60, wallSeconds(ctx)), [o, line, draw](double instant) -> View {
    // Checked only at each tick, so a line can outlast its freshness by up to a minute: one that
    // expires 90 s after the build is gone at the 120 s tick.
    if (!o.isFresh(wallAt(instant))) return EmptyView();
    return draw(line, o.kind == QuorvoSignInFlow::Outcome::Kind::failed);
  });
}

View SettingsSignInOutcome::body(Ctx& ctx) const {
  return freshOutcome(ctx, flow, besideIdentity,
                      [](const std::string& line, bool failed) { return note(line, failed ? Palette::red : Palette::windowInkSecondary); });
}

View ProviderSignInRow::body(Ctx& ctx) const {
  auto f = flow;
  auto pasted = ctx.state("pasted", std::string());
  auto pasting = ctx.state("pasting", false);
  // Only leading is told apart; any other alignment, trailing included, is drawn centred.
  bool leading = alignment == HAlign::leading;
  HAlign align = leading ? HAlign::leading : HAlign::center;
  auto small = [&](std::string text, double opacity) {
    return Text(std::move(text)).font(Font::system(10.5)).foregroundColor(Color::white(opacity))
        .multilineTextAlignment(leading ? TextAlignment::leading : TextAlignment::center)
        .fixedSize(false, true)
        .frame(FrameSpec{}.maxWidth(10000).alignment(Alignment{align, VAlign::center}));
  };
  if (const auto& progress = f->progress()) return small(*progress, 0.6);
  if (!f->waiting()) {
    auto start = onStart;
    bool off = disabled;
    // An empty provider stands for the browser, as in the settings look.
    auto startButton = [&](std::optional<signin::Provider> p) {
      std::string title = p ? "Continue with " + std::string(signin::label(*p)) : "Continue in browser";
      // The wide frame lets buttons in a row share its width, and the content shape makes the
      // whole 28-point area clickable, not just the letters.
      View label = Text(title).font(Font::system(10.5, Font::semibold)).foregroundColor(Palette::strongInk)
                       .lineLimit(1)
                       .frame(FrameSpec{}.maxWidth(10000))
                       .frame(std::nullopt, 28)
                       .contentShape(Shape::roundedRect(7));
      return Button(std::move(label),
                    [f, start, p] {
                      // Runs before the flow begins, in the same order as in the settings look.
                      if (start) start();
                      (void)(p ? f->begin(*p) : f->beginInBrowser());
                    })
          .buttonStyle(CapButtonStyle{7})
          .disabled(off)
          .accessibilityLabel(title)
          .help(p ? title : browserTooltip(siteName));
    };
    std::vector<View> column;
    // The browser button gets a row of its own above the providers, and only if the caller asks
    // for it.
    if (showsBrowser) column.push_back(startButton(std::nullopt));
    std::vector<View> providers;
    for (auto p : signin::allProviders) providers.push_back(startButton(p));
    column.push_back(HStack(VAlign::center, 8, std::move(providers)));
    return VStack(HAlign::center, 7, std::move(column));
  }
  std::vector<View> pills{accountui::button("Open again", ButtonKind::quiet, [f] { (void)f->openAgain(); })
                              .help("Opens the same sign-in page in your browser again"),
                          accountui::button("Start over", ButtonKind::quiet,
                                            [f, pasted] {
                                              // Emptied before the flow starts over, so the old
                                              // text does not carry into the next sign-in.
                                              pasted.set("");
                                              f->startOver();
                                            })
                              .help("Forgets this sign-in so you can choose again")};
  // The extra pill appears only while waiting, and its label and action both come from the caller.
  if (otherDoor) pills.push_back(accountui::button(otherDoor->label, ButtonKind::quiet, otherDoor->action));
  std::vector<View> column;
  // With `compactWaiting` only the pills remain: neither this sentence nor the paste field below
  // is added.
  if (!compactWaiting) column.push_back(small(signin::copy::waiting(f->appName()), 0.6));
  column.push_back(HStack(VAlign::center, 8, std::move(pills)));
  if (!compactWaiting) {
    auto loopPtr = loop;
    auto app = f->app();
    auto appName = f->appName();
    auto placeholder = app + "://auth?code=…";
    column.push_back(TimelineView(TimelineSchedule::periodic(5, wallSeconds(ctx)), [=](double instant) -> View {
      // The timeline is in the column from the start and draws nothing until the offer is due, so
      // it keeps ticking and can bring in the field by itself.
      if (!f->offersPaste(wallAt(instant))) return EmptyView();
      auto go = [loopPtr, f, pasted, pasting] { submit(loopPtr, f, pasted, pasting); };
      // Covers both reasons to hold the button back, a submission still running and a text that is
      // empty after trimming.
      bool inert = pasting.get() || signInDoorsTrimmed(pasted.get()).empty();
      TextFieldOptions options;
      options.placeholderColor = Palette::wash35;
      View well = fieldWell(HStack(VAlign::center, 7,
                         {TextField(pasted.binding(), placeholder, options)
                              .font(Font::system(11))
                              .foregroundColor(Palette::strongInk)
                              .onSubmit(go)
                              // Named by its placeholder, as the settings look's field is.
                              .accessibilityLabel(placeholder),
                          accountui::button(pasting.get() ? "Signing in…" : "Sign in", ButtonKind::quiet, go, false, inert)})
                      .padding(Edge::leading, 11)
                      .padding(Edge::trailing, 6)
                      .frame(std::nullopt, 30),
                      Shape::capsule());
      return VStack(align, 5,
                    {Text(std::string(signin::copy::pasteOffer)).font(Font::system(10, Font::medium))
                         .foregroundColor(Palette::faintInk),
                     well, small(signin::copy::pasteHelp(appName), 0.42)});
    }));
  }
  // Takes all the width on offer, since without spare room the alignment would have nothing to act
  // on.
  return VStack(align, 7, std::move(column)).frame(FrameSpec{}.maxWidth(10000).alignment(Alignment{align, VAlign::center}));
}

// `align` is copied into the closure, because `freshOutcome` hands the drawing to a timeline that
// calls it again later.
View SignInOutcomeLine::body(Ctx& ctx) const {
  auto align = alignment;
  return freshOutcome(ctx, flow, besideIdentity, [align](const std::string& line, bool failed) -> View {
    // Failure differs from success in weight as well as colour: regular red against semibold
    // normal ink.
    return Text(line)
        .font(Font::system(10.5, failed ? Font::regular : Font::semibold))
        .foregroundColor(failed ? Color(Palette::statusRed) : Color(Palette::normalInk))
        .multilineTextAlignment(align)
        .fixedSize(false, true);
  });
}

// Shows the words that `signInOutcomeText` leaves out when it is given the same identity. A long
// address is shortened in the middle, so its beginning and its domain stay readable.
View AccountIdentityRow::body(Ctx&) const {
  return HStack(VAlign::center, 6,
                {Text("Signed in as " + email).font(Font::system(10.5)).foregroundColor(Palette::faintInk)
                     .lineLimit(1)
                     .truncationMode(TruncationMode::middle),
                 accountui::button(actLabel, ButtonKind::quiet, action).help(help)});
}

}  // namespace halvo
