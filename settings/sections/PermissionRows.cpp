#include "settings/sections/PermissionRows.hpp"

#include <map>

#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/Palette.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

using namespace ui;
using K = PermissionState::Status::Kind;

namespace {
constexpr std::string_view offSentence = "Off: turn it on in System Settings";
}  // namespace

bool SettingsPermissionRows::promptable(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar:
    case PermissionKind::reminders:
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording:
    case PermissionKind::microphone:
    case PermissionKind::speech: return true;
    default: return false;
  }
}

std::string SettingsPermissionRows::statusText(const PermissionState& state, bool asked, bool unopened) {
  if (unopened) return "Nothing opened: this computer has no privacy settings for " + std::string(title(state.kind)) + ".";
  if (state.detail) return *state.detail;
  switch (state.status.kind) {
    case K::guided:
      if (auto advice = PermissionGuide::guidance(state.kind, state.status.phase)) return *advice;
      return std::string(offSentence);
    case K::granted: return "On";
    case K::ask: return asked ? "No prompt? Turn it on in System Settings" : "Not asked yet";
    case K::off: return std::string(offSentence);
    case K::onFirstUse: return "macOS asks on first use";
  }
  return std::string(offSentence);
}

bool SettingsPermissionRows::press(const PermissionState& state, bool asked, SettingsActions& actions) {
  if (auto fix = state.status.fix()) {
    if (actions.performPermissionFix) actions.performPermissionFix(*fix, state.kind);
    return true;
  }
  if (state.status.kind == K::ask && promptable(state.kind) && !asked) {
    if (actions.requestPermission) actions.requestPermission(state.kind);
    return true;
  }
  return actions.openPrivacyPane && actions.openPrivacyPane(std::string(settingsAnchor(state.kind)));
}

namespace {
struct PermissionsPoll {
  std::shared_ptr<SettingsPoll<std::vector<PermissionState>>> poll;
};
}  // namespace

View SettingsPermissionRows::body(Ctx& ctx) const {
  auto* s = services;
  if (!s || !s->permissions) return EmptyView();
  auto holder = ctx.object<PermissionsPoll>("permissionsPoll", [&] {
    auto* h = new PermissionsPoll;
    auto read = s->permissions;
    if (s->loop) h->poll = SettingsPoll<std::vector<PermissionState>>::make(*s->loop, read);
    return h;
  });
  const std::vector<PermissionState> states = holder->poll ? holder->poll->value.get() : s->permissions();
  auto asked = ctx.state("asked", std::set<PermissionKind>());
  // The rows whose press opened nothing, with the status they had then: the row says so
  // until its status changes.
  auto unopened = ctx.state("unopened", std::map<PermissionKind, PermissionState::Status>());
  std::vector<View> rows;
  for (const auto& state : states) {
    if (!rows.empty()) rows.push_back(View(SettingsRule{}));
    const bool wasAsked = asked.get().count(state.kind) > 0;
    const auto missed = unopened.get().find(state.kind);
    const bool nothingOpened = missed != unopened.get().end() && missed->second == state.status;
    HalvoButton b;
    b.title = state.buttonTitle(wasAsked);
    b.kind = state.status.kind == K::granted ? HalvoButton::Kind::primary()
                                             : HalvoButton::Kind::tinted(Tint::of(Palette::blue));
    b.isBusy = state.status.kind == K::guided && state.status.phase == PermissionPhase::resetting;
    b.action = [s, state, asked, unopened] {
      const bool was = asked.get().count(state.kind) > 0;
      if (state.status.kind == K::ask && promptable(state.kind) && !was)
        asked.modify([&](std::set<PermissionKind>& set) { set.insert(state.kind); });
      const bool opened = press(state, was, s->actions);
      unopened.modify([&](std::map<PermissionKind, PermissionState::Status>& m) {
        if (opened) m.erase(state.kind);
        else m[state.kind] = state.status;
      });
    };
    const std::string detail = std::string(purpose(state.kind)) + ". " + statusText(state, wasAsked, nothingOpened);
    rows.push_back(View(SettingsRow{std::string(title(state.kind)), detail, std::nullopt, View(std::move(b)).fixedSize()})
                       .id(ViewId(std::string(toString(state.kind)))));
  }
  return VStack(HAlign::leading, 0, std::move(rows));
}

}  // namespace halvo
