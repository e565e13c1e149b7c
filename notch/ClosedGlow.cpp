/*
 * Turns what the closed notch shows into light: a steady glow for the face, and single sweeps for
 * activities that have just appeared. plan chooses the glow from the layout, taking colour and
 * base strength from tone and scaling the strength by a factor per kind. runs goes through the
 * shown activities and asks run whether each new key earns a sweep; the caller's `seen` set
 * carries what was handled from one call to the next. The last function words the toast for a few
 * actions and shares only the kind alias with the rest.
 */
#include "notch/ClosedGlow.hpp"
#include "codes/CodeOfferHueColors.hpp"

#include <map>

#include "codes/offer/CodeOffer.hpp"
#include "drop/model/DropActivity.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "passwords/offer/PasswordsOffer.hpp"

namespace halvo {

namespace {
using K = ActivityContent::Kind;
// Built on the first call and kept, so the returned reference does not dangle; cyan works the same
// way.
const Tint& white() {
  static const Tint t = Tint::of(GlowColors::white);
  return t;
}
const Tint& cyan() {
  static const Tint t = Tint::of(GlowColors::cyan);
  return t;
}
const Tint& green() { return Palette::greenTint(); }
const Tint& orange() { return Palette::orangeTint(); }
Tint red() { return Tint::of(Palette::red); }
Tint glowAgentTint(AgentKind agent) { return Tint::of(Palette::swatch(paletteAgent(agent))); }
Tint glowDropHueTint(DropHue hue) { return Tint::of(dropTriad(hue)[0]); }
// False as well when the drop has no arrival, so callers need not check for one first.
bool autoSaved(const DropActivity& d) {
  const auto* a = d.arrival();
  return a && a->state.kind == DropArrivalState::Case::autoSaved;
}
}  // namespace

// The tint is fixed to white although nothing shows, so two off glows compare equal whatever was
// lit before.
ClosedGlow ClosedGlow::off() { return {white(), 0, false, false}; }

namespace {
// A code offer glows and holds only while it waits on one account.
bool codeOfferGlows(const CodeOffer& o) { return !o.state.is(CodeOffer::State::Kind::filled) && o.accounts.size() < 2; }

// Lists the music kinds one by one, where ClosedPanes::holdsMusic takes every side that is not an
// activity; a new music kind has to be added here by hand.
bool showsMusicSide(const ClosedLayout& layout) {
  using S = ClosedLayout::Side::Kind;
  if (layout.wings.kind == ClosedLayout::Wings::Kind::music) return true;
  for (const auto& side : {layout.left, layout.right})
    if (side && (side->kind == S::musicArt || side->kind == S::musicEqualiser || side->kind == S::musicPlayPause ||
                 side->kind == S::music))
      return true;
  return false;
}
}  // namespace

// The order of the tests is the rule: the drop bay keeps its faint white even with glowOn false,
// then the setting darkens everything else, then the wings decide. An activity in a side circle
// never colours the glow.
ClosedGlow ClosedGlow::plan(const ClosedLayout& layout, const Inputs& in) {
  if (in.dropBay) return {white(), 0.128, false, false};
  if (!in.glowOn) return off();
  const ClosedGlow album{in.albumTint.value_or(white()), 0.36, false, false};
  using W = ClosedLayout::Wings::Kind;
  switch (layout.wings.kind) {
    case W::music: return album;
    // A music side glows at either depth, hidden music only while peeking.
    case W::housing: return showsMusicSide(layout) || (in.peek && layout.hiddenMusic) ? album : off();
    case W::activity: break;
  }
  // The wings can be of the activity kind and still hold none; this guards the dereference below.
  if (!layout.wings.activity) return off();
  const auto& content = layout.wings.activity->content;
  const Tone t = tone(content);
  // A flat 0.5, not scaled by t.level; both offer kinds have a tone level of 1, so scaling would
  // change nothing.
  const ClosedGlow holding{t.tint, 0.5, false, true};
  switch (content.kind()) {
    // waitGlow changes only the strength, 0.55 or 0.2; the glow breathes either way.
    case K::agentPrompt: return {t.tint, t.level * (in.waitGlow ? 0.55 : 0.2), true, false};
    case K::codeOffer: return codeOfferGlows(*content.as<CodeOffer>()) ? holding : off();
    case K::passwordsOffer: {
      const auto& state = content.as<PasswordsOffer>()->state;
      if (state.is(PasswordsOffer::State::Kind::filled)) return off();
      // A code step follows the rule of a lone code offer, so two accounts turn the glow off. A
      // code state without an offer falls through and holds.
      if (state.is(PasswordsOffer::State::Kind::code) && state.code) return codeOfferGlows(*state.code) ? holding : off();
      return holding;
    }
    // Tone levels are relative: a timer gives 1 * 0.26 = 0.26, an unplugged charger 0.4 * 0.26 =
    // 0.104.
    default: return {t.tint, t.level * 0.26, false, false};
  }
}

// Without a default case, a compiler that warns about switches can point out a kind left
// unhandled; the return after the switch covers values outside the enum.
ClosedGlow::Tone ClosedGlow::tone(const ActivityContent& c) {
  switch (c.kind()) {
    case K::meeting:
    case K::taskDue:
    case K::timer:
    case K::quota: return {orange(), 1};
    case K::screenRecording:
    case K::quorvoRecording:
    case K::parloAutoRecord:
    case K::listening: return {red(), 1};
    case K::agentPrompt: return {glowAgentTint(c.as<AgentPrompt>()->prompt.agent), 1};
    case K::agentWorking: return {glowAgentTint(c.as<AgentWorking>()->agent), 1};
    case K::zeruziDone: return {Tint::of(GlowColors::zeruzi), 1};
    case K::codeOffer: {
      const auto& o = *c.as<CodeOffer>();
      // With several accounts the first one's hue stands for the offer; with none there is no hue
      // to take, hence white.
      return o.accounts.empty() ? Tone{white(), 1} : Tone{Tint::of(codeOfferTone(o.accounts.front().hue)), 1};
    }
    case K::passwordsOffer: return {Tint::of(codeOfferTone(c.as<PasswordsOffer>()->hue)), 1};
    case K::charging: {
      const auto* ch = c.as<ActivityContent::Charging>();
      return ch && ch->pluggedIn ? Tone{green(), 1} : Tone{white(), 0.4};
    }
    case K::parloFiled: return {green(), 1};
    case K::download: {
      const auto* d = c.as<ActivityContent::Download>();
      // Only a paused download dims; a running and a finished one share full cyan.
      return d && d->state == ActivityContent::Download::State::paused ? Tone{white(), 0.4} : Tone{cyan(), 1};
    }
    case K::volume:
    case K::brightness:
    case K::screenshot:
    case K::device: return {white(), 0.4};
    case K::drop: {
      const auto& d = *c.as<DropActivity>();
      // Link and sending are tested first because the last line of this case reads arrival()
      // directly, and so relies on any other drop being an arrival.
      if (d.link()) return {white(), 0.5};
      if (const auto* t = d.sending()) {
        // Saved by the friend it went to; a group's receipts never turn it green.
        const bool saved = t->phase.kind == DropSendPhase::Case::uploaded && t->phase.receipts.saved >= 1 &&
                           t->to.kind == DropRecipient::Case::friend_;
        return saved ? Tone{green(), 1} : Tone{glowDropHueTint(t->hue), 1};
      }
      if (autoSaved(d)) return {green(), 1};
      return {glowDropHueTint(d.arrival()->hue), 1};
    }
    case K::teamNotice:
    case K::shelf:
    case K::cloud:
    case K::reviewNudge: return {white(), 0.5};
  }
  return {white(), 0.5};
}

namespace ArrivalLight {

// Does not pass through runs, so no key is remembered and every call yields the same sweep.
Run taskDone() { return {green(), 0.9, IslandFrame::Sweep::Profile::arrival, 0}; }

// Judges the content alone; whether it is new is for runs to decide.
std::optional<Run> run(const ActivityContent& c) {
  using P = IslandFrame::Sweep::Profile;
  switch (c.kind()) {
    case K::charging: {
      const auto* ch = c.as<ActivityContent::Charging>();
      if (ch && ch->pluggedIn) return Run{green(), 1.5, P::arrival, 0};
      return std::nullopt;
    }
    case K::download: {
      const auto* d = c.as<ActivityContent::Download>();
      // The sweep marks the finish, not the start. phaseWord turns from "live" to "done" at that
      // moment, which gives the download a new key and so a second hearing in runs.
      if (d && d->state == ActivityContent::Download::State::finished) return Run{cyan(), 0.9, P::arrival, 0};
      return std::nullopt;
    }
    case K::agentPrompt: return Run{glowAgentTint(c.as<AgentPrompt>()->prompt.agent), 1.2, P::arrival, 0};
    case K::codeOffer: {
      const auto& o = *c.as<CodeOffer>();
      // The key changes from "locked" to "offer" or "pick" on unlocking, so an offer first shown
      // locked can sweep again once it is open.
      if ((o.state.is(CodeOffer::State::Kind::offering) || o.state.is(CodeOffer::State::Kind::locked)) &&
          !o.accounts.empty())
        return Run{Tint::of(codeOfferTone(o.accounts.front().hue)), 1.5, P::lookUp, 0.42};
      return std::nullopt;
    }
    case K::passwordsOffer: {
      const auto& o = *c.as<PasswordsOffer>();
      using SK = PasswordsOffer::State::Kind;
      if (o.state.is(SK::offering) || o.state.is(SK::locked))
        return Run{Tint::of(codeOfferTone(o.hue)), 1.5, P::lookUp, 0.42};
      return std::nullopt;
    }
    case K::drop: {
      const auto& d = *c.as<DropActivity>();
      // Links and sent drops get no sweep.
      if (!d.arrival()) return std::nullopt;
      return Run{autoSaved(d) ? green() : glowDropHueTint(d.arrival()->hue), 1.2, P::arrival, 0};
    }
    default: return std::nullopt;
  }
}

std::vector<Run> runs(const ClosedLayout& layout, const std::vector<LiveActivity>& activities,
                      std::set<std::string>& seen) {
  std::vector<Run> out;
  // The map is ordered by key already.
  for (const auto& [key, content] : ClosedPanes::shownActivities(layout)) {
    if (seen.contains(key)) continue;
    // Marked whether or not a sweep follows, so each key is judged once while its activity stays
    // present.
    seen.insert(key);
    if (auto r = run(content)) out.push_back(*r);
  }
  std::set<std::string> present;
  for (const auto& a : activities) present.insert(ClosedPanes::activityKey(a));
  // Pruned against all activities, not just the shown ones: an activity that leaves the layout and
  // returns in the same phase does not sweep again. The key of a phase it has left is dropped.
  std::erase_if(seen, [&](const std::string& k) { return !present.contains(k); });
  return out;
}

}  // namespace ArrivalLight
}  // namespace halvo

#include "kit/controls/MonthGrid.hpp"
#include "notch/faces/ActivityWords.hpp"

namespace halvo {

std::optional<std::string> closedToastWords(const ActivityAction& action, const ActivityContent& content, Date now,
                                            const GridCalendar& calendar) {
  using P = ActivityAction::Plain;
  const auto kind = content.kind();
  // 600 seconds is ten minutes: at 14:05 the sentence names 14:15. Nothing is snoozed here, so the
  // action itself must use the same span for the words to hold.
  if (action == ActivityAction(P::snooze) && kind == K::taskDue)
    return "Snoozed until " + shortTimeWords(now + std::chrono::seconds(600), calendar);
  if (action == ActivityAction(P::completeTask) && kind == K::taskDue) return "Done. Nice.";
  if (action == ActivityAction(P::hide) && kind == K::download) return "Hidden until it moves again";
  return std::nullopt;
}

}  // namespace halvo
