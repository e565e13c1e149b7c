/*
 * Draws one row for each probed permission and turns a press of its button into a system request,
 * a fix or the opening of a settings pane. Every drawing probes again and passes each state
 * through `row`, which settles the words and the button without side effects. `body` then lays on
 * top what the page itself remembers: which permissions it has asked for, and which presses opened
 * nothing. Those memories and the redraw counter sit in the context's state, where the press
 * closures change them and the next drawing reads them.
 */
#include "settings/sections/NotchPermissionRows.hpp"

#include <map>

#include "kit/controls/Pills.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo {

using namespace ui;
using Kind = PermissionState::Status::Kind;

namespace {

struct Texts {
  const char* title;
  const char* purpose;
};

Texts textsOf(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar: return {"Calendar", "Your events, meetings and one-click Join"};
    case PermissionKind::reminders: return {"Reminders", "The Todo module and focus targets"};
    case PermissionKind::accessibility: return {"Accessibility", "Window snapping and answering agents in the terminal"};
    case PermissionKind::screenRecording: return {"Screen Recording", "Screen recordings from the Shelf capture bar"};
    case PermissionKind::microphone: return {"Microphone", "Talking to Zeruzi, and follow-my-voice on the strip"};
    case PermissionKind::speech: return {"Speech Recognition", "Turns your voice into words, on-device, nothing uploaded"};
    case PermissionKind::fullDisk: return {"Full Disk Access", "Only for the Notifications module (off unless you use it)"};
    case PermissionKind::bluetooth: return {"Bluetooth", "AirPods and device batteries"};
    case PermissionKind::downloads: return {"Files: Downloads", "Download progress on the closed notch"};
    case PermissionKind::automation: return {"Automation", "The Dark Mode toggle (System Events)"};
  }
  // Empty strings rather than null, because `row` builds a std::string from each pointer.
  return {"", ""};
}

// The four the system can be asked for again and again until it answers.
bool asksUntilDecided(PermissionKind kind) {
  return kind == PermissionKind::calendar || kind == PermissionKind::reminders || kind == PermissionKind::microphone ||
         kind == PermissionKind::speech;
}

// Only a state of off gets the danger colour; one the user has not decided yet keeps the neutral
// one, as nothing has been refused.
Color dotOf(NotchPermissionRows::RowState s) {
  switch (s) {
    case NotchPermissionRows::RowState::on: return panellook::success;
    case NotchPermissionRows::RowState::off: return panellook::danger;
    case NotchPermissionRows::RowState::notAsked:
    case NotchPermissionRows::RowState::firstUse: break;
  }
  return panellook::secondary;
}

}  // namespace

std::string NotchPermissionRows::stateText(RowState state) {
  switch (state) {
    case RowState::on: return "On";
    case RowState::notAsked: return "Not asked yet";
    case RowState::off: return "Off, grant it in System Settings";
    case RowState::firstUse: return "Asks on first use";
  }
  return "";
}

// For example, the microphone with status `ask` and `asked` false gives notAsked, asks true and
// "Allow…". Once pressed, `asked` is true: asks turns false, the button goes back to "Open
// Settings" and the detail says where to grant it.
NotchPermissionRows::Row NotchPermissionRows::row(const PermissionState& s, bool asked) {
  const auto texts = textsOf(s.kind);
  // Starts as an off row that opens the settings; the steps below override only what differs.
  Row r{s.kind, texts.title, texts.purpose, RowState::off, std::nullopt, "Open Settings", false};
  switch (s.status.kind) {
    case Kind::granted: r.state = RowState::on; break;
    case Kind::ask: r.state = RowState::notAsked; break;
    case Kind::onFirstUse: r.state = RowState::firstUse; break;
    // Guided reads as off to the user; it differs in its button title and in never asking.
    case Kind::off:
    case Kind::guided: r.state = RowState::off; break;
  }
  r.detail = s.detail;
  const bool undecided = s.status.kind == Kind::ask;
  if (asksUntilDecided(s.kind)) {
    r.asks = undecided && !asked;
    // A detail that came with the probed state wins over this hint.
    if (undecided && asked && !r.detail) r.detail = "No prompt? Grant it in System Settings";
  } else if (s.kind == PermissionKind::accessibility || s.kind == PermissionKind::screenRecording) {
    // `asked` plays no part for these two, so their button goes on asking until the permission is
    // granted or the status becomes guided.
    r.asks = r.state != RowState::on && s.status.kind != Kind::guided;
  }
  // Replaces any probed detail: when the state is not off the detail is cleared, and the row falls
  // back to the state's text.
  if (s.kind == PermissionKind::fullDisk) r.detail = r.state == RowState::off ? std::optional<std::string>("Add Halvo here, then quit and reopen it") : std::nullopt;
  if (s.kind == PermissionKind::downloads && r.state == RowState::firstUse) r.detail = "macOS asks on the first download";
  if (s.kind == PermissionKind::automation && r.state == RowState::firstUse) r.detail = "macOS asks on the first toggle";
  // A guided status never has asks set (the first four need `ask`, the other two rule guided out),
  // so these two titles cannot compete.
  if (r.asks) r.buttonTitle = "Allow\u2026";
  else if (s.status.kind == Kind::guided) r.buttonTitle = s.buttonTitle(asked);
  return r;
}

namespace {

// With no probe set there are no rows, and the page shows just its closing sentence.
std::vector<PermissionState> readAll(const SettingsServices& services) {
  return services.permissions ? services.permissions() : std::vector<PermissionState>{};
}

}  // namespace

View NotchPermissionRows::body(Ctx& ctx) const {
  if (!services) return EmptyView();
  auto svc = services;
  // Read at every drawing; the poll's tick and a press draw the rows again.
  auto tick = ctx.state("tick", 0);
  (void)tick.get();
  const std::vector<PermissionState> states = readAll(*svc);
  auto asked = ctx.state("asked", std::set<PermissionKind>());
  // The rows whose press opened nothing, with the status they had: said on the row until
  // the status changes.
  auto unopened = ctx.state("unopened", std::map<PermissionKind, PermissionState::Status>());
  // Copied, so that each press holds its own callbacks and need not go back through the services.
  auto actions = svc->actions;
  std::vector<View> rows;
  for (const auto& s : states) {
    Row r = row(s, asked.get().contains(s.kind));
    // The remembered status must equal the current one: a press that failed while off stops
    // showing its message once the probe says granted. While it matches, the message replaces
    // whatever detail `row` chose.
    if (const auto missed = unopened.get().find(s.kind); missed != unopened.get().end() && missed->second == s.status)
      r.detail = "Nothing opened: this computer has no privacy settings for " + std::string(title(s.kind)) + ".";
    // A press runs after `states` has gone out of scope, so it carries its own copy of the status
    // beside the row.
    const PermissionState state = s;
    // Acts on the row as it was drawn, not on a fresh probe, so the press does what its title
    // said. The order is request, then fix, then pane, and only the last can report that nothing
    // opened.
    auto press = [r, state, asked, unopened, actions, tick] {
      if (r.asks) {
        // Recorded only for the four that use it; for the others `asked` stays false at each
        // drawing.
        if (asksUntilDecided(r.kind)) asked.modify([&](std::set<PermissionKind>& a) { a.insert(r.kind); });
        // The request opens the pane itself where it should: always for Accessibility, for
        // Screen Recording only when capture is refused.
        if (actions.requestPermission) actions.requestPermission(r.kind);
      } else if (auto fix = state.status.fix(); fix && actions.performPermissionFix) {
        actions.performPermissionFix(*fix, r.kind);
      } else {
        // A missing callback counts as not opened, so the row says so instead of the press passing
        // without a sign.
        const bool opened = actions.openPrivacyPane && actions.openPrivacyPane(std::string(settingsAnchor(r.kind)));
        // A pane that opens clears an earlier failure; a failure is kept with the status it
        // happened under, which the drawing compares.
        unopened.modify([&](std::map<PermissionKind, PermissionState::Status>& m) {
          if (opened) m.erase(r.kind);
          else m[r.kind] = state.status;
        });
      }
      // Draws the rows now instead of at the next poll, which could be 2 seconds away.
      tick.modify([](int& n) { ++n; });
    };
    // A granted row never has asks set, so its quiet button cannot send a request again.
    View button = r.state == RowState::on
                      ? View(QuietPill{r.buttonTitle, "Opens System Settings at " + r.title, false, press})
                      : View(AmberPill{r.buttonTitle, std::nullopt, "Grants " + r.title + " for Halvo", false, press});
    rows.push_back(
        HStack(VAlign::center, 10,
               {View(Shape::circle().fill(dotOf(r.state))).frame(6, 6),
                VStack(HAlign::leading, 2,
                       {HStack(VAlign::firstTextBaseline, 6,
                               {plainText(r.title, 11.5, Font::medium, panellook::primary).lineLimit(1),
                                plainText(r.detail ? *r.detail : stateText(r.state), 10, Font::medium,
                                                panellook::secondary)
                                    .lineLimit(1)}),
                        plainText(r.purpose, 10.5, Font::regular, panellook::secondary).lineLimit(1)})
                    .layoutPriority(1),
                Spacer(6), button.fixedSize()})
            .padding(EdgeInsets{6, 2, 6, 2})
            .accessibilityElement(AccessibilityChildren::contain)
            .id(std::string(r.title)));
  }
  rows.push_back(plainText("A denied permission can only be turned back on in System Settings, and these buttons "
                                 "take you straight to the right pane, or say on their row that this computer has none.",
                                 10.5, Font::regular, panellook::secondary)
                     .fixedSize(false, true)
                     .padding(EdgeInsets{8, 2, 0, 2}));
  // The counter's value is never used; changing it is what brings on the next drawing, and with it
  // the next probe.
  return VStack(HAlign::leading, 2, std::move(rows)).task([tick](TaskScope& scope) {
    scope.every(pollInterval, [tick] { tick.modify([](int& n) { ++n; }); });
  });
}

}  // namespace halvo
