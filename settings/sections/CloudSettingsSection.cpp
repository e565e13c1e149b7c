/*
 * Draws the Cloud section from the account record in the store, or a single row with a retry while
 * there is no record. CloudSettingsWords::of turns the record into finished sentences and meter
 * values, and body lays these out in groups of fixed order, leaving out the notice or the storage
 * group when there is nothing to show in it. Presses leave through the struct's callbacks, the
 * export centre, the notch's hook or the sync model. Both outcomes pass through one wrapper, which
 * lays the export sheet over the section while the centre says it is shown.
 */
#include "settings/sections/CloudSettingsSection.hpp"

#include "cloud/screens/CloudScreen.hpp"
#include "cloud/screens/CloudScreenControls.hpp"
#include "kit/style/Palette.hpp"
#include "settings/sections/CodesSyncSettingsRows.hpp"
#include "settings/SettingsOpenOrigin.hpp"
#include "cloud/CloudExportNames.hpp"
#include "cloud/CloudKeepTile.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"
#include "codes/parts/CodesPaneKit.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/CodesPopButton.hpp"
#include "kit/controls/Settings.hpp"
#include "notch/NotchOpeners.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

using namespace ui;

namespace {

const PaletteColor quietTint = Palette::inkTertiary;

View pop(std::string title, std::function<void()> action, bool enabled = true, std::optional<Glyph> glyph = std::nullopt) {
  return View(CodesPopButton{std::move(title), glyph, std::nullopt, std::move(action)}).disabled(!enabled);
}

// The tint colours the icon, so it has no effect on a row without one.
View row(std::string title, std::optional<std::string> detail, std::optional<Glyph> icon, View trailing,
         PaletteColor tint = quietTint) {
  std::optional<RowIconSpec> spec;
  if (icon) spec = RowIconSpec{*icon, tint};
  return View(SettingsRow{std::move(title), std::move(detail), spec, std::move(trailing)});
}

// Rules go between rows and not above the first, so callers pass plain rows. The rows are moved
// out of the vector, which is why it is taken by value.
View group(std::optional<std::string> title, std::vector<View> rows, std::optional<std::string> footer = std::nullopt) {
  std::vector<View> content;
  for (auto& r : rows) {
    if (!content.empty()) content.push_back(View(SettingsRule{}));
    content.push_back(std::move(r));
  }
  return View(SettingsGroup{std::move(title), std::move(footer), false, std::move(content)});
}

// A coroutine, so a press can start the read and return at once. It holds the raw store pointer
// while it waits, so the store must outlive the task.
platform::Task<void> refreshMeTask(CloudStore* store) { co_await store->refreshMe(); }

// No model counts as sync being off, and the caller then shows the row that leads to Passwords and
// codes.
bool syncActive(const std::shared_ptr<CodesSyncModel>& sync) {
  if (!sync) return false;
  (void)sync->line();
  return codesSyncActive(sync->sync()->state());
}

// The model must not be null; body gets here only after syncActive() has returned true, which
// rules that out. The four flags live here and not in the key panel, because the button has to
// reset them for the next key.
View recoveryRows(Ctx& ctx, const std::shared_ptr<CodesSyncModel>& model, const std::function<void(const std::string&)>& log) {
  auto saved = ctx.state("saved", false);
  auto copied = ctx.state("copied", false);
  auto wroteFile = ctx.state("wroteFile", false);
  auto printed = ctx.state("printed", false);
  const bool busy = model->busy.get();
  const auto& newKey = model->newKey.get();
  const std::string detail = model->newKeyInUse.get()
                                 ? "Your new recovery key is in use. The old one stopped working."
                                 : "The same key as Authenticator sync. If someone may have seen it, make a new one. The old one "
                                   "stops working.";
  // The button rests while the model is busy and also while a new key is on show, so a press can't
  // ask for another key on top of one the user is still dealing with.
  std::vector<View> stack{row("Recovery key", detail, Glyph::key,
                              pop("Make a new key\u2026",
                                  [model, saved, copied, wroteFile, printed, log] {
                                    // Clears the marks left by the previous key before another is
                                    // asked for. Without this the next panel would open with the
                                    // old key's saved, copied, file and printed marks already set.
                                    saved.set(false);
                                    copied.set(false);
                                    wroteFile.set(false);
                                    printed.set(false);
                                    log("Halvo Cloud: Make a new recovery key pressed in Settings \u203A Cloud (asks Touch ID first)");
                                    model->makeNewRecoveryKey();
                                  },
                                  !busy && !newKey, Glyph::touchID))};
  // The panel is handed the same four flags, so what it marks is what the button above clears.
  if (newKey) stack.push_back(View(CodesNewKeyPanel{model, *newKey, saved, copied, wroteFile, printed}).padding(EdgeInsets{14, 0, 2, 0}));
  return VStack(HAlign::leading, 0, std::move(stack));
}

}  // namespace

CloudSettingsWords CloudSettingsWords::of(const CloudWire::Me& me, std::int64_t nowMs, std::string_view timeZone) {
  CloudSettingsWords w;
  w.bar = cloudStorageSummary(me);
  w.reading = cloudReadAllowanceSummary(me, timeZone);
  // Less than one byte reads "Empty", so a zero or negative count isn't formatted as a size; from
  // 1 byte up the size is given.
  w.trash = me.usage.trashBytes < 1 ? std::string("Empty")
                                    : formatByteCount(me.usage.trashBytes) + ": counted in your storage until it leaves";
  const CloudExportCost cost = exportCost(me, nowMs, timeZone);
  // The wording hangs on the text of the cost line: it must begin with "Free. ", and the export
  // must not count. If that prefix changes in exportCost, the else branch takes over without any
  // error, so the two have to be changed together.
  if (!cost.counts && cost.line.starts_with("Free. "))
  {
    w.exportDetail = "Free now, and it doesn't touch this month's reading. After that, the next free one is ";
    // The next free date is counted from nowMs, as if the export were made right now, so it moves
    // on when the section is drawn on a later day.
    w.exportDetail += formatDayFromEpochMs(nowMs + kCloudFreeExportEveryMilliseconds, timeZone);
    w.exportDetail += ".";
  }
  else
    w.exportDetail = cost.note.empty() ? cost.line : cost.line + " " + cost.note;
  // One of the three signs is enough to ask for a notice: the readOnly flag, the "read_only" state
  // or a hold. With none of them state stays empty and body draws no notice.
  if (me.readOnly || me.ent.state == "read_only" || me.hold) w.state = cloudLockedDrop(me, std::nullopt);
  return w;
}

View CloudSettingsSection::body(Ctx& ctx) const {
  auto* defaultsPtr = defaults;
  // The two switches start from the stored settings; a press later writes both the state and the
  // defaults.
  auto keepInBay = ctx.state("keepInBay", Settings::read(defaultsPtr, Settings::cloudKeepInBay));
  auto offerRemove = ctx.state("offerRemove", Settings::read(defaultsPtr, Settings::cloudOfferRemove));
  // Stands in for an empty log callback, so the closures below can call say without testing it.
  auto say = log ? log : std::function<void(const std::string&)>([](const std::string& l) { platform::Log::line(l); });
  auto open = openSettings;
  // Makes the action for a button that leads to a settings section. It copies what it needs, since
  // the press comes after body has returned, and with no openSettings the press leaves a log line
  // instead of passing unnoticed.
  auto doorTo = [open, say](const std::string& section) {
    return [open, say, section] {
      if (open) open(section);
      else say("Halvo Cloud: Settings \u203A " + section + " was asked for before Halvo wired the door (nothing opened)");
    };
  };
  // The store must be set before the section is drawn. The export centre, the loop, the defaults
  // and the clock may each be empty and are tested where they are used.
  const auto& me = store->me.get();
  CloudStore* s = store;
  auto* l = loop;
  CloudExportCenter* centre = exports;
  // The export centre's sheet stands over the section in every state, the section waiting
  // under it.
  const auto withSheet = [&](View block) {
    if (!centre || !centre->sheetShown.get()) return block;
    // The sheet gets a function for the account and not a copy, so it can ask for the record as it
    // is at that moment.
    CloudExportSheet sheet{centre,
                           [s]() -> std::optional<CloudWire::Me> { return s->me.peek(); },
                           nowMs,
                           {},
                           [centre] { centre->sheetShown.set(false); },
                           doorTo("cloud"),
                           writeToUs,
                           showFolder};
    // The order matters: dimming and the click block are put on the section before the sheet is
    // laid over it. Applied after the overlay, they would dim the sheet and make it deaf too.
    return block.opacity(0.35).allowsHitTesting(false).overlay(
        View(std::move(sheet)).clipShape(Shape::roundedRect(14)).shadow(Palette::black40, 18).padding(EdgeInsets{8, 0, 0, 0}),
        Alignment::top());
  };
  // A missing record may mean a read that hasn't finished or a signed-out account; nothing here
  // tells them apart, so the row's words cover both.
  if (!me) {
    View retry = pop("Try again", [s, l] {
      if (l) platform::spawn(*l, refreshMeTask(s));
    });
    return withSheet(group(std::nullopt, {row("Halvo Cloud",
                                              "Halvo is reading your storage from " + host +
                                                  ". Signed out, sign in under Settings \u203A Account.",
                                              Glyph::cloud, retry, Palette::blue)}));
  }
  const std::int64_t now = nowMs ? nowMs() : 0;
  const CloudSettingsWords words = CloudSettingsWords::of(*me, now, {});
  auto sayWrite = writeToUs;
  std::vector<View> blocks;
  if (words.state) {
    const auto action = words.state->action;
    // An action whose receiver is absent falls through to the log: exportAll without a centre, or
    // writeToUs without its callback. A notice with no action does nothing when pressed.
    blocks.push_back(View(CloudPlanNotice{words.state->sentence, words.state->actionTitle, [action, centre, sayWrite, say] {
      if (action == CloudLockedDrop::Action::exportAll && centre) centre->presentSheet();
      else if (action == CloudLockedDrop::Action::writeToUs && sayWrite) sayWrite();
      else if (action)
        say("Halvo Cloud: " + std::string(toString(*action)) + " was pressed before Halvo wired it (nothing opened)");
    }}));
  }
  // One kept byte is enough for the group, so an account without a storage bar can still reach
  // Recently deleted and Download everything. With no bar and nothing kept, the whole group is
  // left out, the reading meter included.
  if (words.bar || me->usage.keptBytes >= 1) {
    std::vector<View> rows;
    std::vector<View> meters;
    if (words.bar) meters.push_back(View(CloudStorageBar{*words.bar, CloudMeterStyle::settings}));
    if (words.reading) meters.push_back(View(CloudReadMeter{*words.reading, CloudMeterStyle::settings}));
    if (!meters.empty()) rows.push_back(VStack(HAlign::leading, 14, std::move(meters)).padding(14));
    auto toCloud = doorTo("cloud");
    rows.push_back(row("Recently deleted", words.trash, Glyph::trash, pop("Show\u2026", [toCloud] {
                         // The hook is looked up at the press and not when the row is drawn, so
                         // one set in between is used. If it is unset or answers false, the
                         // settings section opens instead.
                         const auto& hook = NotchOpeners::openCloudScreen;
                         if (!(hook && hook())) toCloud();
                       })));
    rows.push_back(row("Download everything", words.exportDetail, Glyph::save, pop("Download everything\u2026", [centre] {
                         if (centre) centre->presentSheet();
                       })));
    blocks.push_back(group(std::string("Storage"), std::move(rows)));
  }
  auto switchRow = [&](const std::string& title, const std::string& detail, State<bool> state, std::string_view key,
                       std::function<std::string(bool)> line) {
    // The closure keeps its own copy of the key, because a string_view doesn't own its text and
    // the press comes later.
    Binding<bool> on([state] { return state.get(); }, [state, defaultsPtr, key = std::string(key), line, say](bool want) {
      // The state changes first, so the switch moves even when there are no defaults to write to;
      // the log line follows the write.
      state.set(want);
      if (defaultsPtr) defaultsPtr->set(key, platform::PlistValue(want));
      say(line(want));
    });
    return row(title, detail, std::nullopt, View(HalvoSwitch{on, title, HalvoSwitch::Look::settings}));
  };
  blocks.push_back(group(
      std::string("Keeping"),
      {switchRow("Keep in Cloud in the Drop bay", "The bay shows Keep in Cloud next to your friends and devices. Off, it only sends.",
                 keepInBay, kCloudKeepInBayKey,
                 [](bool on) {
                   return std::string("Halvo Cloud: Keep in Cloud in the Drop bay ") + (on ? "on" : "off (the bay only sends)");
                 }),
       switchRow("After keeping, offer to remove it from this Mac",
                 "Only once every part has arrived and been checked. It goes to the Trash, with Undo.", offerRemove,
                 kCloudOfferRemoveKey, [](bool on) {
                   return std::string("Halvo Cloud: offer to remove after keeping ") + (on ? "on" : "off") +
                          " (only after every part is checked)";
                 })}));
  // Sync's switch is in Passwords and codes, under Security: the button lands on it.
  View recovery = syncActive(sync) ? recoveryRows(ctx, sync, say)
                                   : row("Recovery key",
                                         "The same key as Authenticator sync, which isn't on for this Mac yet. Turn it on in "
                                         "Settings \u203A Passwords and codes \u203A Security.",
                                         Glyph::key, pop("Open Passwords and codes\u2026", doorTo(std::string(kCodesSyncPlace))));
  // Both forms of the recovery row get the same id, so whatever looks for that row finds it
  // whether sync is on or off.
  blocks.push_back(group(std::string("Security"), {recovery.id(ViewId(std::string(kCloudRecoveryKeyRow)))},
                         std::string("Names and contents are encrypted on this Mac; the server sees sizes and dates, never names.")));
  blocks.push_back(group(std::nullopt, {row("90 days' notice, and every file back",
                                            "If Halvo Cloud ever closes, we'll email you 90 days before, and Download everything "
                                            "stays free and working until the last day.",
                                            Glyph::calendar, EmptyView())}));
  blocks.push_back(group(std::nullopt, {row("Delete your account is in Settings \u203A Account",
                                            "Download everything first: deleting the account deletes your kept files, your Drop "
                                            "friends and your synced codes.",
                                            Glyph::person, pop("Open Settings \u203A Account", doorTo("account")))}));
  return withSheet(VStack(HAlign::leading, 18, std::move(blocks)));
}

}  // namespace halvo
