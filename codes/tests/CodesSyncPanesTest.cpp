// What the codes sync screens show for where sync stands: the first rule that applies
// picks the pane, the band frames it, and the status line and banners follow the state
// and the sync's problem.
#include "codes/CodesSyncPanes.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using SyncPane = CodesSyncPane::Case;
using R = CodesSyncRoute::Case;
using SyncState = CodesSyncState;

// The row decides how the screens treat the failure; the sentence shows only for rows whose line
// quotes it. The action is tryNow for every row, yet the line for row 1 is expected without a
// link, so the action alone does not produce one.
CodesSyncFailure engineFailure(std::int64_t row, std::string sentence = "s") {
  SyncFailure f;
  f.row = row;
  f.sentence = std::move(sentence);
  f.what = "w";
  f.why = "y";
  f.action = SyncAction::tryNow;
  return CodesSyncFailure::fromEngine(f);
}

// The failure is left unset unless given; the unavailable cases below pass one to say why the
// codes can't be read.
CodesModel::Phase phase(CodesModel::Phase::Kind kind, std::optional<CodesFailure::Kind> failure = std::nullopt) {
  CodesModel::Phase p;
  p.kind = kind;
  if (failure) {
    CodesFailure f;
    f.kind = *failure;
    p.failure = f;
  }
  return p;
}

// Several cases set inputs that more than one rule could claim, so reordering the rules breaks
// them. Within a block the same inputs are changed step by step, and what an earlier step set
// still holds in the next.
TEST(CodesSyncPanes, TheFirstRuleThatAppliesPicksThePane) {
  using K = CodesModel::Phase::Kind;
  const CodesTurnOnProgress turning{CodesTurnOnProgress::Stage::encrypting, 4, 1, 0};
  const CodesEnrollment waiting{"ab", CodesEnrollment::Step::requested, {}, 10};
  const CodesSyncRoute keyRoute{R::turnOnKey, CodesRecoveryKey{{"AAAA"}}, 0, ""};
  const CodesSyncRoute whyRoute{R::recoveryWhy, {}, 0, ""};
  const CodesSyncRoute asideRoute{R::setAside, {}, 0, ""};
  // The one device is not this Mac, so its name is the one offered as able to approve.
  CodesAccountVault account{std::nullopt, {CodesDevice{"01", "Studio", false, std::nullopt}}};
  const CodesApprovalRequest asking{"cd", "MacBook", 5, CodesApprovalRequest::Step::listed, {}, 0};
  const CodesSyncStatus on{2, std::nullopt, 0};
  const std::vector<CodesDevice> devices{{"01", "This Mac", true, std::nullopt}, {"02", "Another device", false, std::nullopt}};
  struct Case {
    const char* name;
    CodesSyncPaneInputs in;
    // Empty means no pane is expected.
    std::optional<SyncPane> pane;
  };
  // Every case starts in the codes phase with nothing else set; a case about unreadable or
  // unopened codes replaces the phase.
  auto inputs = [&](SyncState::Case state) {
    CodesSyncPaneInputs in;
    in.state = SyncState{std::move(state)};
    in.phase = phase(K::codes);
    return in;
  };
  std::vector<Case> cases;
  {
    // The state alone would give turnOnStages, as the next case shows, so approvedName has to be
    // looked at before the state.
    auto in = inputs(turning);
    in.approvedName = "MacBook";
    cases.push_back({"a Mac just approved wins over turning on", in, SyncPane::approved});
  }
  cases.push_back({"turning on", inputs(turning), SyncPane::turnOnStages});
  {
    auto in = inputs(turning);
    // Stays true for the second case too: closing the progress hides the stages but must not hide
    // a recovery key that is up.
    in.leftStages = true;
    cases.push_back({"turning on, the stages left", in, std::nullopt});
    in.route = keyRoute;
    cases.push_back({"turning on, the key asked for", in, SyncPane::turnOnKey});
  }
  {
    // An enrollment ignores the set aside route but lets the recovery one through, so the route
    // can't simply win or lose against this state.
    auto in = inputs(waiting);
    in.route = asideRoute;
    cases.push_back({"waiting keeps its pane under another route", in, SyncPane::waiting});
    in.route = whyRoute;
    cases.push_back({"waiting, why a recovery key", in, SyncPane::recoveryWhy});
  }
  {
    // The state is the same three times and the phase alone decides: not set up offers joining,
    // missing keys give the unreadable pane, and codes that show need no pane.
    auto in = inputs(SyncState::AccountHasCodes{account});
    in.phase = phase(K::notSetUp);
    cases.push_back({"a new Mac of an account with codes", in, SyncPane::newMac});
    in.phase = phase(K::unavailable, CodesFailure::Kind::keysMissing);
    cases.push_back({"keys missing on an account with codes", in, SyncPane::unreadable});
    in.phase = phase(K::codes);
    cases.push_back({"an account with codes, the list showing", in, std::nullopt});
  }
  // The failure travels inside the state here, and the sync's problem stays empty.
  cases.push_back({"removed", inputs(SyncState::Removed{engineFailure(6)}), SyncPane::cleared});
  cases.push_back({"signed out", inputs(SyncState::SignedOut{}), SyncPane::cleared});
  {
    auto in = inputs(on);
    // The state is plain on, so the cleared pane can come only from the problem.
    in.problem = engineFailure(43);  // cleared by a recovery
    cases.push_back({"on, a cleared copy", in, SyncPane::cleared});
  }
  {
    auto in = inputs(on);
    // The request is still pending in the second case; only the opening phase holds its pane back.
    in.pending = {asking};
    cases.push_back({"on, a Mac asks to join", in, SyncPane::request});
    in.phase = phase(K::opening);
    cases.push_back({"on, a Mac asks while the codes open", in, std::nullopt});
  }
  {
    auto in = inputs(on);
    in.devices = devices;
    in.phase = phase(K::unavailable, CodesFailure::Kind::keysMissing);
    cases.push_back({"on, this Mac's keys missing", in, SyncPane::unreadable});
  }
  {
    auto in = inputs(SyncState::Off{});
    // The same route that waiting ignored is followed when sync is off.
    in.route = asideRoute;
    cases.push_back({"off with a route", in, SyncPane::setAside});
  }
  cases.push_back({"off", inputs(SyncState::Off{}), std::nullopt});
  for (const auto& c : cases) {
    auto pane = codesSyncPane(c.in);
    // Only the kind is compared in the table; the checks below look into two payloads.
    EXPECT_EQ(pane ? std::optional(pane->kind) : std::nullopt, c.pane) << c.name;
  }
  // Signed out, the cleared pane carries its own title.
  const auto out = codesSyncPane(inputs(SyncState::SignedOut{}));
  // Stops the test here, since the next line would read an empty optional.
  ASSERT_TRUE(out);
  const auto* outFailure = std::get_if<CodesSyncFailure>(&out->payload);
  ASSERT_TRUE(outFailure);
  EXPECT_EQ(outFailure->clearedTitle(), "You're signed out of your Halvo account");
  // The unreadable pane names a Mac that can approve this one.
  auto in = inputs(SyncState::AccountHasCodes{account});
  in.phase = phase(K::unavailable, CodesFailure::Kind::storeUnreadable);
  // The payload type is spelled out so that the variant holds an optional string, and not the
  // plain string that the approved pane carries.
  EXPECT_EQ(codesSyncPane(in)->payload, (decltype(CodesSyncPane::payload){std::optional<std::string>("Studio")}));
}

// The payloads are left empty, so each band here follows from the pane's kind alone. Waiting and
// request expect the same band except for 400 against 420.
TEST(CodesSyncPanes, BandsFrameEachPane) {
  EXPECT_EQ(bandOf({SyncPane::waiting, std::monostate{}}), (CodesSyncBand{CodesSyncBand::Case::peek, std::nullopt, "", 400, 28}));
  EXPECT_EQ(bandOf({SyncPane::request, std::monostate{}}), (CodesSyncBand{CodesSyncBand::Case::peek, std::nullopt, "", 420, 28}));
  EXPECT_EQ(bandOf({SyncPane::setAside, std::monostate{}}).title, "Not in your account");
  EXPECT_EQ(bandOf({SyncPane::newMac, std::monostate{}}).back, std::nullopt);
  EXPECT_EQ(bandOf({SyncPane::cleared, std::monostate{}}).kind, CodesSyncBand::Case::none);
}

// A line is an optional lead followed by a text. With the lead "Synced" the text starts with a
// space, as in " on 1 Mac"; without a lead the text stands alone.
TEST(CodesSyncPanes, TheStatusLineFollowsTheStateAndTheProblem) {
  using T = CodesSyncLine::Tint;
  const SyncState one{CodesSyncStatus{1, std::nullopt, 0}}, three{CodesSyncStatus{3, std::nullopt, 0}};
  EXPECT_EQ(codesSyncLine(one, std::nullopt), (CodesSyncLine{Glyph::cloudOk, T::ok, "Synced", " on 1 Mac", std::nullopt}));
  EXPECT_EQ(codesSyncLine(three, std::nullopt)->text, " on 3 Macs");
  EXPECT_EQ(codesSyncLine(one, engineFailure(1, "Offline.")),
            (CodesSyncLine{Glyph::cloudOff, T::quiet, std::nullopt, "Offline.", std::nullopt}));
  EXPECT_EQ(codesSyncLine(one, engineFailure(2, "Server.")),
            (CodesSyncLine{Glyph::cloudWarn, T::warn, std::nullopt, "Server.", CodesSyncLine::Link::tryNow}));
  // The failure's own sentence, "s", is not quoted for this row, unlike rows 1 and 2 above.
  EXPECT_EQ(codesSyncLine(one, engineFailure(23))->text, "Sync paused");
  EXPECT_EQ(codesSyncLine(one, engineFailure(100))->lead, "Synced");  // shown as a banner instead
  // Failures of the screens' own side line up by their case, with their sentence said at now.
  using F = CodesSyncFailure;
  // None of these failures has a lead, so the loop below expects an empty one for all. The server
  // error is due at 1'061 and the line is made at 1'000, leaving 61 seconds, which are rounded up
  // to 2 min. The throttle's 600 seconds read as 10 minutes, and the last two numbers of the
  // running rotation give "1 of 3".
  struct Named {
    F failure;
    Glyph glyph;
    T tint;
    std::optional<CodesSyncLine::Link> link;
    std::string text;
  } named[] = {
      {F{F::Offline{2, "-1009"}}, Glyph::cloudOff, T::quiet, std::nullopt,
       "Offline. Your codes still work: they're made on this Mac"},
      {F{F::ServerError{503, 1'000 + 61, 61}}, Glyph::cloudWarn, T::warn, CodesSyncLine::Link::tryNow,
       "Sync paused. Trying again in 2 min"},
      {F{F::Throttled{600}}, Glyph::cloudWarn, T::warn, std::nullopt,
       "This Mac is syncing too often. Halvo will try again in 10 minutes."},
      {F{F::RotationRunning{2, 1, 3}}, Glyph::cloud, T::quiet, std::nullopt,
       "Finishing a security key change for your codes (1 of 3)."},
      {F{F::LogMismatch{4, 3}}, Glyph::cloudWarn, T::warn, std::nullopt, "Sync paused"},
      {F{F::UpdateRequired{}}, Glyph::cloudWarn, T::warn, std::nullopt, "Sync paused"},
  };
  for (const auto& n : named)
    EXPECT_EQ(codesSyncLine(one, n.failure, 1'000),
              (CodesSyncLine{n.glyph, n.tint, std::nullopt, n.text, n.link}))
        << n.text;
  // An unexpected failure leaves the line as it is without any problem.
  EXPECT_EQ(codesSyncLine(one, F::unexpected("x refused", "y"))->lead, "Synced");
  EXPECT_EQ(codesSyncLine(SyncState{SyncState::Off{}}, std::nullopt)->link, CodesSyncLine::Link::turnOn);
  // A removed Mac has no line at all; the cleared pane speaks for that state.
  EXPECT_EQ(codesSyncLine(SyncState{SyncState::Removed{engineFailure(6)}}, std::nullopt), std::nullopt);
  // Banners: the arrival first, then a failure of the problem kind only.
  const CodesSyncArrival came{CodesSyncArrival::Case::recovered, "", 4};
  // Both are passed at once to fix their order. The arrival's identity is a constant word, while a
  // failure's joins its row and its what, giving "row100.w".
  auto banners = codesSyncBanners(came, engineFailure(100));
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(banners[0].identity(), "arrival");
  EXPECT_EQ(banners[1].identity(), "row100.w");
  // Row 2 already shows in the status line with its link, so a banner would say it twice.
  EXPECT_TRUE(codesSyncBanners(std::nullopt, engineFailure(2)).empty());
  // A failure made without an engine row is identified as row 0, which leaves its what to tell it
  // from others.
  EXPECT_EQ(CodesSyncBannerItem{CodesSyncFailure::unexpected("x refused", "y")}.identity(), "row0.x refused");
}

}  // namespace
}  // namespace halvo
