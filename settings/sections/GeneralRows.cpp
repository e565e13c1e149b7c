/*
 * Builds the General section's rows, each around a SettingsRow with a switch, a button or a
 * spinner at its end. The switch rows share one pattern: a read lambda asks the service, a state
 * value holds the answer, and the binding's setter writes to the service and then stores what read
 * returns, not what was asked for. The button rows pass the press on to a callback. Service
 * pointers and callbacks are checked before use, so a row without them still draws. The lambdas
 * hold raw service pointers, so the services must outlive the rows.
 */
#include "settings/sections/GeneralRows.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;
using E = SettingsEntryID;

namespace {


View button(std::string title, HalvoButton::Kind kind, std::function<void()> action, bool busy = false) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.isBusy = busy;
  b.action = std::move(action);
  return View(std::move(b)).fixedSize();
}

View switchOf(const std::string& title, Binding<bool> binding) {
  return View(HalvoSwitch{std::move(binding), title, HalvoSwitch::Look::settings});
}

// Makes the optional explicitly: in a ternary against std::nullopt a bare string_view has no
// common type with it, and it doesn't convert to an optional string by itself.
std::optional<std::string> some(std::string_view s) { return std::string(s); }

// Redraws the row on every change the updater publishes.
struct UpdaterWatch {
  // Held in the object that ctx keeps for the row, so the connection outlives the body call that
  // made it.
  platform::Subscription subscription;
};

}  // namespace

// The switch counts needsApproval as on, since the change was taken and only waits for the user. A
// refusal is kept apart from the state: if macOS turns down a switch to on, accepted is false,
// read gives off again, and the switch falls back with refusedSentence under the title. The
// sentence stays until a later change is accepted. Without a setter every change counts as
// refused.
View LaunchAtLoginRow::body(Ctx& ctx) const {
  auto* a = actions;
  auto read = [a] { return a && a->launchAtLogin ? a->launchAtLogin() : LaunchAtLogin::off; };
  auto state = ctx.state("state", read());
  auto refused = ctx.state("refused", false);
  Binding<bool> on([state] { return state.get() != LaunchAtLogin::off; }, [a, read, state, refused](bool want) {
    const bool accepted = a && a->setLaunchAtLogin && a->setLaunchAtLogin(want);
    refused.set(!accepted);
    state.set(read());
  });
  const auto& title = SettingsEntry::entry(E::generalLogin).title;
  View row = View(SettingsRow{title, refused.get() ? some(refusedSentence) : std::nullopt, std::nullopt, switchOf(title, on)});
  if (state.get() != LaunchAtLogin::needsApproval) return row;
  SettingsProblemLine problem{"macOS is waiting for you to allow Halvo in Login Items.",
                              SettingsProblemLine::Fix{"Open Login Items", [a] {
                                                         if (a && a->openLoginItems) a->openLoginItems();
                                                       }}};
  return VStack(HAlign::leading, 0, {row, View(std::move(problem))});
}

// The setter returns nothing to test here, so reading isOn back is the only sign of whether the
// change held. Without an updater the switch reads off and stays off, and the sentence is made
// from noUpdaterInterval.
View AutoUpdateRow::body(Ctx& ctx) const {
  auto* u = updates;
  auto read = [u] { return u && u->isOn ? u->isOn() : false; };
  auto isOn = ctx.state("isOn", read());
  Binding<bool> on([isOn] { return isOn.get(); }, [u, read, isOn](bool want) {
    if (u && u->set) u->set(want);
    isOn.set(read());
  });
  const double every = u && u->checkInterval ? u->checkInterval() : AutoUpdates::noUpdaterInterval;
  const auto& title = SettingsEntry::entry(E::generalAutoUpdate).title;
  return View(SettingsRow{title, AutoUpdates::checkSentence(every), std::nullopt, switchOf(title, on)});
}

// Turns a status into the row's words. status.text means different things by kind: for available
// it's the new version, so "2.1" gives "Halvo 2.1 is ready", and for failed it's the detail line.
// A face without a button stands for work in progress. upToDate leaves the switch and takes the
// return after it.
UpdateStatusRow::Face UpdateStatusRow::face(const UpdateChecker::Status& status, const std::string& version) {
  using K = UpdateChecker::Status::Kind;
  switch (status.kind) {
    case K::available:
      return {"Halvo " + status.text + " is ready", "One click installs it and relaunches Halvo", "Update now"};
    case K::failed: return {"The update check failed", status.text, "Try again"};
    case K::checking: return {"Checking for updates\u2026", "Halvo " + version, std::nullopt};
    case K::updating: return {"Downloading the update\u2026", "Halvo relaunches when it's ready", std::nullopt};
    // No check has run: nothing is known of a newer build, and this desktop has no updater.
    case K::idle: return {"Halvo " + version, "Not checked for updates yet", "Check now"};
    case K::upToDate: break;
  }
  return {"Halvo " + version + " is up to date", "You're on the latest version", "Check now"};
}

// The status lives in the updater and not in the row's state, so a change there needs something in
// the row to alter. The tick is that: each signal adds one, body reads it, and the number itself
// is thrown away.
View UpdateStatusRow::body(Ctx& ctx) const {
  auto tick = ctx.state("updaterTick", 0);
  auto* u = updater;
  ctx.object<UpdaterWatch>("updaterWatch", [&] {
    auto* w = new UpdaterWatch;
    if (u) w->subscription = u->changed().connect([tick] { tick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)tick.get();
  const UpdateChecker::Status status = u ? u->status() : UpdateChecker::Status{};
  const Face f = face(status, version);
  auto* a = actions;
  View trailing;
  if (f.button) {
    const bool available = status.kind == UpdateChecker::Status::Kind::available;
    // What the press does is decided by the status at the moment of the press.
    trailing = button(*f.button, available ? HalvoButton::Kind::tinted(Tint::of(Palette::blue))
                                           : HalvoButton::Kind::primary(),
                      [u, a] {
                        if (!a) return;
                        // Example: the row was drawn with "Update now", but the status has since
                        // become failed; ready is then false and the press starts a check, not an
                        // install. A missing updater also counts as not ready.
                        const bool ready = u && u->status().kind == UpdateChecker::Status::Kind::available;
                        if (ready && a->installUpdate) a->installUpdate();
                        else if (!ready && a->checkForUpdates) a->checkForUpdates();
                      });
  } else {
    // Reached while checking or updating; with no button there, the row can't start a second check
    // or install on top of the first.
    trailing = View(BusySpinner{Palette::windowInkSecondary, 14});
  }
  return View(SettingsRow{f.title, f.detail, std::nullopt, std::move(trailing)});
}

// The choice is kept by the updater's installID, not by the row. With no updater a press changes
// nothing and the switch reads off again.
View InstallCountRow::body(Ctx& ctx) const {
  auto* u = updater;
  auto read = [u] { return u ? u->installID.isSharing() : false; };
  auto isOn = ctx.state("isOn", read());
  Binding<bool> on([isOn] { return isOn.get(); }, [u, read, isOn](bool want) {
    if (u) u->installID.setSharing(want);
    isOn.set(read());
  });
  const auto& e = SettingsEntry::entry(E::generalInstallCount);
  return View(SettingsRow{e.title, e.detail, std::nullopt, switchOf(e.title, on)});
}

// A press sets collecting and raises requests, say from 0 to 1; the new number is the task's key,
// so the task runs again and this time finds busy true. On first appearance the key is 0 and busy
// is false, so the task returns at once and nothing is gathered unasked.
View DiagnosticsRow::body(Ctx& ctx) const {
  // none: ready; collecting while the report is read; then the outcome until the next press.
  auto collecting = ctx.state("collecting", false);
  auto outcome = ctx.state("outcome", std::optional<DiagnosticsCopy>());
  auto* a = actions;
  std::string detail;
  // Collecting is tested first because the outcome of an earlier press stays stored until a new
  // one replaces it.
  if (collecting.get())
    detail = "Reading Halvo's last " + std::to_string(logLinesRead) + " log lines\u2026";
  else if (outcome.get())
    detail = outcome.get()->message();
  else
    detail = SettingsEntry::entry(E::generalDiagnostics).detail.value_or("");
  // The press shows the collecting phase first; the gathering starts on the loop's next turn
  // and the outcome comes back when the copy is done.
  auto requests = ctx.state("requests", 0);
  auto press = [collecting, requests] {
    // Ignores a press during a running collection, so requests can't move on while a report is
    // still being gathered.
    if (collecting.get()) return;
    collecting.set(true);
    requests.set(requests.get() + 1);
  };
  const bool busy = collecting.get();
  return View(SettingsRow{SettingsEntry::entry(E::generalDiagnostics).title, detail, std::nullopt,
                          button(busy ? "Collecting\u2026" : "Copy", HalvoButton::Kind::primary(), press, busy)})
      .task(requests.get(), [a, collecting, outcome, busy](TaskScope& scope) {
        if (!busy) return;
        scope.after(0, [a, collecting, outcome] {
          auto done = [collecting, outcome](DiagnosticsCopy copied) {
            // The outcome goes in before collecting is cleared, so the row doesn't pass through
            // the old text on its way to the new one.
            outcome.set(copied);
            collecting.set(false);
          };
          // Without a copy action, done still runs with a default result; otherwise collecting
          // would stay true and the button busy for good.
          if (a && a->copyDiagnostics) a->copyDiagnostics(std::move(done));
          else done(DiagnosticsCopy{});
        });
      });
}

// available decides two things together: whether the button can be pressed, and whether the detail
// is the entry's own or the reason it's off.
View NotchActionRow::body(Ctx&) const {
  const auto& e = SettingsEntry::entry(entry);
  auto act = run;
  View b = button(title, HalvoButton::Kind::primary(), [act] {
             if (act) act();
           }).disabled(!available);
  return View(SettingsRow{e.title, available ? e.detail : some(unavailable), std::nullopt, std::move(b)});
}

View QuitRow::body(Ctx&) const {
  const auto& e = SettingsEntry::entry(E::generalQuit);
  // Copied so that the press doesn't depend on this row value still existing.
  auto q = quit;
  return View(SettingsRow{e.title, some(sentence), std::nullopt, button(e.title, HalvoButton::Kind::secondary(), [q] {
                                                                    if (q) q();
                                                                  })});
}

}  // namespace halvo
