/*
 * Turns the sync state, the route, the phase of the codes model and the current problem into a
 * pane, its band, a status line and banners, keeping nothing between calls. codesSyncPane tests
 * its inputs in a fixed order and returns at the first match, so the order of its branches is the
 * priority of the panes. Routes become panes through CodesSyncPane::of, and bandOf picks the frame
 * from the pane's kind alone. The line and the banners are worked out separately from the same
 * problem.
 */
#include "codes/CodesSyncPanes.hpp"

namespace halvo {

// The payload must be the type the pane's reader expects for that kind: a key for turnOnKey and
// recoveryKey, a count for syncOn, the masked address for resetSent, and monostate for the rest.
CodesSyncPane CodesSyncPane::of(const CodesSyncRoute& route) {
  using R = CodesSyncRoute::Case;
  using P = CodesSyncPane::Case;
  switch (route.kind) {
    case R::turnOnKey: return {P::turnOnKey, route.key};
    case R::syncOn: return {P::syncOn, route.codes};
    case R::recoveryKey: return {P::recoveryKey, route.key};
    case R::resetSent: return {P::resetSent, route.maskedEmail};
    case R::intro: return {P::intro, std::monostate{}};
    case R::recoveryWhy: return {P::recoveryWhy, std::monostate{}};
    case R::recoveryEntry: return {P::recoveryEntry, std::monostate{}};
    case R::setAside: return {P::setAside, std::monostate{}};
    case R::resetAsk: return {P::resetAsk, std::monostate{}};
    case R::bringCodes: return {P::bringCodes, std::monostate{}};
  }
  // Reached only by a value outside the enum; the switch has no default.
  return {P::intro, std::monostate{}};
}

CodesSyncBand bandOf(const CodesSyncPane& pane) {
  using P = CodesSyncPane::Case;
  using B = CodesSyncBand::Case;
  switch (pane.kind) {
    case P::turnOnStages:
    case P::turnOnKey:
    case P::syncOn:
    case P::intro:
    case P::bringCodes: return {B::module, "Codes", "Sync"};
    case P::newMac: return {B::module, std::nullopt, "Authenticator"};
    // The fields are filled by position: back, title, width, radius. The empty title is there so
    // that 400 and 28 land in width and radius.
    case P::waiting: return {B::peek, std::nullopt, "", 400, 28};
    case P::recoveryStages: return {B::titleOnly, std::nullopt, "Authenticator"};
    case P::recoveryKey:
    case P::resetSent:
    case P::recoveryWhy:
    case P::recoveryEntry:
    case P::resetAsk: return {B::module, "Back", "Authenticator"};
    case P::request: return {B::peek, std::nullopt, "", 420, 28};
    // The two zeros skip width and radius, which belong to peek, to reach wing.
    case P::approved: return {B::compact, std::nullopt, "", 0, 0, kCodesSyncApprovedWing};
    case P::cleared:
    // A default band has kind none, so these two panes get no frame.
    case P::unreadable: return {};
    case P::setAside: return {B::module, "Codes", "Not in your account"};
  }
  return {};
}

namespace {

// True when the phase is unavailable, carries a failure, and that failure has one of the given
// kinds. An unavailable phase without a failure matches nothing.
bool unavailableWith(const CodesModel::Phase& phase, std::initializer_list<CodesFailure::Kind> kinds) {
  if (phase.kind != CodesModel::Phase::Kind::unavailable || !phase.failure) return false;
  for (auto k : kinds)
    if (phase.failure->kind == k) return true;
  return false;
}

}  // namespace

std::optional<CodesSyncPane> codesSyncPane(const CodesSyncPaneInputs& in) {
  using P = CodesSyncPane::Case;
  using R = CodesSyncRoute::Case;
  using S = CodesSyncState;
  // An approval just given comes before the state and the route, so its pane shows whatever else
  // is going on.
  if (in.approvedName) return CodesSyncPane{P::approved, *in.approvedName};
  const auto& state = in.state.value;
  if (const auto* turning = std::get_if<CodesTurnOnProgress>(&state)) {
    // While sync is being turned on, the key is the one route that replaces the stages. With the
    // intro route still set, for example, the stages show. The route is tested before leftStages,
    // so the key appears even after the person left the stages.
    if (in.route && in.route->kind == R::turnOnKey) return CodesSyncPane::of(*in.route);
    if (in.leftStages) return std::nullopt;
    return CodesSyncPane{P::turnOnStages, *turning};
  }
  if (const auto* enrolling = std::get_if<CodesEnrollment>(&state)) {
    // The recovery key is the way out of waiting for approval, so its two routes cover the waiting
    // pane; other routes are ignored here.
    if (in.route && (in.route->kind == R::recoveryWhy || in.route->kind == R::recoveryEntry))
      return CodesSyncPane::of(*in.route);
    return CodesSyncPane{P::waiting, *enrolling};
  }
  if (const auto* recovering = std::get_if<CodesRecoveryProgress>(&state)) {
    if (in.route && in.route->kind == R::recoveryKey) return CodesSyncPane::of(*in.route);
    return CodesSyncPane{P::recoveryStages, *recovering};
  }
  // The states below do not hold the screen: a route the person chose covers even a cleared pane.
  if (in.route) return CodesSyncPane::of(*in.route);
  using K = CodesModel::Phase::Kind;
  if (const auto* account = std::get_if<S::AccountHasCodes>(&state)) {
    if (unavailableWith(in.phase, {CodesFailure::Kind::keysMissing, CodesFailure::Kind::storeUnreadable})) {
      std::optional<std::string> from;
      // The first trusted device is named as the one that still has the codes; with an empty list
      // the pane gets an empty name.
      if (!account->vault.trusted.empty()) from = account->vault.trusted.front().name;
      return CodesSyncPane{P::unreadable, from};
    }
    // A new Mac is one whose account has codes while nothing is set up here. In other phases the
    // ordinary codes screen stays.
    if (in.phase.kind == K::notSetUp) return CodesSyncPane{P::newMac, account->vault};
    return std::nullopt;
  }
  if (const auto* removed = std::get_if<S::Removed>(&state)) return CodesSyncPane{P::cleared, removed->failure};
  if (std::holds_alternative<S::SignedOut>(state))
    return CodesSyncPane{P::cleared, CodesSyncFailure{CodesSyncFailure::SignedOut{}}};
  // Resuming, on or off.
  if (in.problem && in.problem->kind() == CodesSyncFailure::Kind::cleared) return CodesSyncPane{P::cleared, *in.problem};
  // Requests are shown one at a time, from the front of the list. When the first is closed or
  // answered and leaves pending, the next one takes its place.
  if ((in.phase.kind == K::codes || in.phase.kind == K::hidden) && !in.pending.empty())
    return CodesSyncPane{P::request, in.pending.front()};
  // With sync on there is no account vault to read a name from, so the first device other than
  // this Mac is used. Only missing keys lead here; an unreadable store does not.
  if (std::holds_alternative<CodesSyncStatus>(state) && unavailableWith(in.phase, {CodesFailure::Kind::keysMissing})) {
    std::optional<std::string> from;
    for (const auto& d : in.devices)
      if (!d.isThisMac) {
        from = d.name;
        break;
      }
    return CodesSyncPane{P::unreadable, from};
  }
  return std::nullopt;
}

std::optional<CodesSyncLine> codesSyncLine(const CodesSyncState& state, const std::optional<CodesSyncFailure>& problem,
                                           CodesSyncDate now) {
  using T = CodesSyncLine::Tint;
  using L = CodesSyncLine::Link;
  if (const auto* turning = std::get_if<CodesTurnOnProgress>(&state.value))
    return CodesSyncLine{Glyph::cloud, T::quiet, std::nullopt, turning->sentence(codesSyncLocale()), std::nullopt};
  if (const auto* resuming = std::get_if<CodesResumeProgress>(&state.value))
    return CodesSyncLine{Glyph::cloud, T::quiet, std::nullopt, resuming->sentence(codesSyncLocale()), std::nullopt};
  if (std::holds_alternative<CodesSyncState::Off>(state.value))
    return CodesSyncLine{Glyph::lock, T::quiet, std::nullopt, "On this Mac only", L::turnOn};
  const auto* on = std::get_if<CodesSyncStatus>(&state.value);
  // States such as enrolling, recovering or signed out have no status line.
  if (!on) return std::nullopt;
  // The text starts with a space because it follows the lead: "Synced" and " on 3 Macs" read as
  // one phrase.
  const CodesSyncLine synced{Glyph::cloudOk, T::ok, "Synced",
                             on->macs == 1 ? std::string(" on 1 Mac") : " on " + std::to_string(on->macs) + " Macs",
                             std::nullopt};
  if (!problem) return synced;
  using F = CodesSyncFailure;
  const auto& named = problem->value;
  const auto said = [&](Glyph glyph, T tint, std::optional<L> link) {
    return CodesSyncLine{glyph, tint, std::nullopt, problem->message(now), link};
  };
  if (std::holds_alternative<F::Offline>(named)) return said(Glyph::cloudOff, T::quiet, std::nullopt);
  if (std::holds_alternative<F::ServerError>(named) || std::holds_alternative<F::LogIncomplete>(named))
    return said(Glyph::cloudWarn, T::warn, L::tryNow);
  if (std::holds_alternative<F::Throttled>(named)) return said(Glyph::cloudWarn, T::warn, std::nullopt);
  if (std::holds_alternative<F::RotationRunning>(named) || std::holds_alternative<F::FullResync>(named))
    return said(Glyph::cloud, T::quiet, std::nullopt);
  // These named failures are all of kind problem, so codesSyncBanners gives them a banner with the
  // full sentence, and the line can stay short.
  if (std::holds_alternative<F::LogMismatch>(named) || std::holds_alternative<F::ResetUnsigned>(named) ||
      std::holds_alternative<F::RecoveryInProgress>(named) || std::holds_alternative<F::RemovalUnsigned>(named) ||
      std::holds_alternative<F::UpdateRequired>(named))
    return CodesSyncLine{Glyph::cloudWarn, T::warn, std::nullopt, "Sync paused", std::nullopt};
  if (const SyncFailure* f = problem->engineFailure()) {
    // Row 1 is the row of Offline. It is tested before the kind so that it keeps the quiet look
    // Offline has above instead of the warning one.
    if (f->row == 1) return CodesSyncLine{Glyph::cloudOff, T::quiet, std::nullopt, f->sentence, std::nullopt};
    if (problem->kind() == CodesSyncFailure::Kind::transient) {
      std::optional<L> link;
      // The line has a link for trying now but none for other actions, so a failure with another
      // action, or with none, shows its sentence without a link.
      if (problem->action() == CodesSyncAction::tryNow) link = L::tryNow;
      return CodesSyncLine{Glyph::cloudWarn, T::warn, std::nullopt, f->sentence, link};
    }
    // The same five conditions as the "Sync paused" cases above, recognised by row because the
    // engine's failure arrives unnamed: 23 is LogMismatch, 39 ResetUnsigned, 63
    // RecoveryInProgress, 7 RemovalUnsigned and 27 UpdateRequired.
    if (f->row == 7 || f->row == 23 || f->row == 27 || f->row == 39 || f->row == 63)
      return CodesSyncLine{Glyph::cloudWarn, T::warn, std::nullopt, "Sync paused", std::nullopt};
  }
  // Other problems leave the line as it is. RowQuota, for instance, still reads "Synced" here and
  // is told in its banner.
  return synced;
}

std::string CodesSyncBannerItem::identity() const {
  if (std::holds_alternative<CodesSyncArrival>(value)) return "arrival";
  const auto& f = std::get<CodesSyncFailure>(value);
  // Failures without a row, such as TouchIDRefused and Unexpected, all count as row 0, so the log
  // reason is needed to tell them apart.
  return "row" + std::to_string(f.row().value_or(0)) + "." + f.logReason();
}

std::vector<CodesSyncBannerItem> codesSyncBanners(const std::optional<CodesSyncArrival>& arrival,
                                                  const std::optional<CodesSyncFailure>& problem) {
  std::vector<CodesSyncBannerItem> out;
  if (arrival) out.push_back({*arrival});
  // Transient failures belong to the line, cleared ones to the pane and step ones to the flow, so
  // they get no banner. The arrival, when there is one, comes first.
  if (problem && problem->kind() == CodesSyncFailure::Kind::problem) out.push_back({*problem});
  return out;
}

}  // namespace halvo
