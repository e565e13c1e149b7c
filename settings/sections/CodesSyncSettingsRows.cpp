/*
 * Builds the sync rows of the codes settings from the sync model, which is asked again on each
 * pass of `body`. The rows themselves keep only passing flags: an open confirmation, the Mac about
 * to be removed, and what was done with a new recovery key. Those last flags are handed to the
 * new-key panel, which reads and writes them. Buttons call the model and the next pass shows the
 * result, so no control holds its own idea of whether sync is on. Turning off and removing a Mac
 * first pass through an inline confirmation.
 */
#include "settings/sections/CodesSyncSettingsRows.hpp"

#include <algorithm>
#include <cctype>

#include "settings/sections/CodesSettingsRows.hpp"
#include "codes/parts/CodesPaneKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/CodesPopButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "vault/sync/SyncSentences.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

View caption(const std::string& s, Color ink = settingsInk::secondary) {
  return Text(s).font(Font::system(11.5).withLineSpacing(1.4)).foregroundColor(ink).fixedSize(false, true);
}

// The model's clock seam wins where it is set; a null model or an empty seam falls back to the
// system clock.
std::int64_t nowMs(const CodesModel* codes) {
  const auto now = codes && codes->seams.now ? codes->seams.now() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

View popButton(std::string title, std::function<void()> action, bool enabled = true,
               std::optional<Glyph> glyph = std::nullopt) {
  return View(CodesPopButton{std::move(title), glyph, std::nullopt, std::move(action)}).disabled(!enabled);
}

}  // namespace

// The values follow the struct's field order. The last one, the detail under this Mac, is left
// empty so that the rows show the signed-in address there.
CodesSyncSettingsWording CodesSyncSettingsWording::codes() {
  return {"Sync your codes", "Across your Macs, end-to-end encrypted. We can't see them.",
          "It signs out of sync, and your keys change so it can't read codes added later.",
          "Removing a Mac signs it out of sync and changes your keys, so it can't read codes added later.", std::nullopt};
}

// Work still in progress counts as active, so the switch already reads on while sync is being
// turned on or resumed.
bool codesSyncActive(const CodesSyncState& state) {
  return std::holds_alternative<CodesTurnOnProgress>(state.value) ||
         std::holds_alternative<CodesResumeProgress>(state.value) || std::holds_alternative<CodesSyncStatus>(state.value);
}

// With no other Mac nothing is added, since a sentence about other Macs would be wrong: 0 gives
// the first sentence alone, 1 the singular one, 3 the plural one.
std::string codesSyncTurnOffMessage(std::size_t otherMacs) {
  std::string m = "This Mac keeps all its codes and stops syncing.";
  if (otherMacs == 1) m += " Your other Mac keeps its codes too.";
  else if (otherMacs > 1) m += " Your other Macs keep their codes too.";
  return m;
}

// The name and the searched word are folded with the same locale, or the two could not be
// compared. "Kim's iPhone" gives the phone, "Studio" the laptop.
Glyph codesDeviceGlyph(const std::string& name, std::string_view locale) {
  // "iPhone" anywhere in the name, case aside by the user's language's rules.
  const bool phone = platform::caseFolded(name, locale).find(platform::caseFolded("iPhone", locale)) != std::string::npos;
  return phone ? Glyph::iphone : Glyph::laptop;
}

View CodesSyncSettingsRows::body(Ctx& ctx) const {
  auto turningOff = ctx.state("turningOff", false);
  auto removing = ctx.state("removing", std::optional<std::string>());
  auto saved = ctx.state("saved", false);
  auto copied = ctx.state("copied", false);
  auto wroteFile = ctx.state("wroteFile", false);
  auto printed = ctx.state("printed", false);
  auto model = sync;
  (void)model->line();  // follows every change of the sync
  const CodesSyncState state = model->sync()->state();
  const bool active = codesSyncActive(state);
  const bool busy = model->busy.get();
  const auto devices = model->sync()->devices();
  // Used only while this pass builds its rows. The closures below run later and hold the shared
  // `model` instead of this bare pointer.
  const CodesModel* codes = model->codes().get();

  std::vector<View> stack;
  if (leadingRule) stack.push_back(View(SettingsRule{}));
  // The getter gives the state read in this pass and the setter never changes it, so the switch
  // stays on while the turn-off confirmation is open and moves only when the sync's state does.
  Binding<bool> on([active] { return active; }, [model, turningOff](bool want) {
    if (!want) {
      turningOff.set(true);
      return;
    }
    // A confirmation left open from before must not stay under a switch that is being turned on.
    turningOff.set(false);
    // The refresh runs only when the page really opened; otherwise the call has already left its
    // notice on the codes model.
    if (auto codesModel = model->codes(); codesModel && openCodesPageFromSettings(*codesModel)) model->refresh();
  });
  stack.push_back(View(SettingsRow{wording.syncRow, wording.syncRowDetail, std::nullopt,
                                   View(HalvoSwitch{on, wording.syncRow, HalvoSwitch::Look::settings})}));
  if (turningOff.get()) {
    // This Mac is in the list too and must not count as another one: a list of three Macs gives 2
    // here, and so the plural sentence.
    const auto others = static_cast<std::size_t>(std::count_if(devices.begin(), devices.end(), [](const CodesDevice& d) {
      return !d.isThisMac;
    }));
    stack.push_back(View(SettingsInlineConfirm{"Turn off sync on this Mac?", codesSyncTurnOffMessage(others), "Turn off", busy,
                                               10, [turningOff] { turningOff.set(false); },
                                               [turningOff, model] {
                                                 turningOff.set(false);
                                                 // Asked again at the press, because the `busy` taken
                                                 // when the row was built may be out of date by then.
                                                 if (!model->busy.peek()) model->perform(std::nullopt, model->turnOff());
                                               }}));
  }
  if (active) {
    const auto& newKey = model->newKey.get();
    const std::string keyDetail = model->newKeyInUse.get()
                                      ? "Your new recovery key is in use. The old one stopped working."
                                      : "If someone may have seen it, make a new one. The old one stops working.";
    stack.push_back(View(SettingsRow{"Recovery key", keyDetail, std::nullopt,
                                     popButton("Make a new key\u2026",
                                               [model, saved, copied, wroteFile, printed] {
                                                 // These flags outlive a single key. Without the
                                                 // reset, a second new key would arrive already
                                                 // ticked as saved and could be put in use at once.
                                                 saved.set(false);
                                                 copied.set(false);
                                                 wroteFile.set(false);
                                                 printed.set(false);
                                                 model->makeNewRecoveryKey();
                                               },
                                               !busy && !newKey, Glyph::touchID)}));
    // While a key waits here the button above is disabled, so a second one can't replace it before
    // it is used or cancelled.
    if (newKey)
      stack.push_back(View(CodesNewKeyPanel{model, *newKey, saved, copied, wroteFile, printed}).padding(EdgeInsets{2, 0, 0, 0}));
    for (const auto& device : devices) {
      const RowIconSpec icon{codesDeviceGlyph(device.name), Palette::settingsGrey58};
      if (device.isThisMac) {
        // The wording's own detail comes first, then the signed-in address; with neither, the row
        // has no detail.
        std::optional<std::string> detail = wording.thisMacDetail;
        if (!detail)
          if (const auto email = model->sync()->accountEmail()) detail = "Signed in as " + *email;
        stack.push_back(View(SettingsRow{device.name, detail, icon, View(SettingsValue{"This Mac"})})
                            .id(ViewId("mac." + device.id)));
        // This Mac gets no Remove button: it leaves the sync through the switch above.
        continue;
      }
      // `lastSynced` is in seconds and the sentence compares it with `nowMs`, so 1.5 becomes 1500.
      // A Mac without a time stays without one instead of reading as synced at zero.
      const auto last = device.lastSynced ? std::optional<std::int64_t>(static_cast<std::int64_t>(*device.lastSynced * 1000))
                                          : std::nullopt;
      const std::string id = device.id;
      stack.push_back(View(SettingsRow{device.name, lastSyncedSentence(last, nowMs(codes), codesSyncLocale()), icon,
                                       popButton("Remove\u2026", [removing, id] { removing.set(id); }, !busy)})
                          .id(ViewId("mac." + device.id)));
      // One id is held for all rows, so at most one removal is open and pressing Remove on another
      // Mac moves it there. If the Mac leaves the list meanwhile, no row matches and the
      // confirmation goes with it.
      if (removing.get() == std::optional<std::string>(device.id)) {
        // A copy, because `devices` belongs to this pass and the action runs after it.
        const CodesDevice mac = device;
        stack.push_back(View(SettingsInlineConfirm{"Remove " + device.name + "?", wording.removeSentence, "Remove", busy, 10,
                                                   [removing] { removing.set(std::nullopt); },
                                                   [removing, model, mac] {
                                                     removing.set(std::nullopt);
                                                     model->removeMac(mac);
                                                   }}));
      }
    }
  }
  // Messages take the time in seconds: 1500 ms is passed as 1.5.
  if (const auto& problem = model->problem.get())
    stack.push_back(View(SettingsProblemLine{problem->message(static_cast<double>(nowMs(codes)) / 1000), std::nullopt}));
  // The sync's standing problem is separate from the model's one above, and both can show. It
  // appears only in the status state, and only for failures of kind `problem`.
  if (std::holds_alternative<CodesSyncStatus>(state.value))
    if (const auto standing = model->sync()->problem(); standing && standing->kind() == CodesSyncFailureKind::problem)
      stack.push_back(caption(standing->message(static_cast<double>(nowMs(codes)) / 1000)).padding(EdgeInsets{10, 14, 10, 14}));
  return VStack(HAlign::leading, 0, std::move(stack));
}

View CodesNewKeyPanel::body(Ctx&) const {
  auto model = sync;
  auto codesModel = model->codes();
  // Only the tick counts: copying, saving or printing the key does not enable the button by
  // itself.
  const bool canUse = saved.get() && !model->busy.get();
  return VStack(HAlign::leading, 8,
                {View(CodesKeyGroups{key, true}), View(CodesKeyActs{codesModel, key, copied.binding(), wroteFile.binding(), printed.binding()}),
                 HStack(VAlign::center, 6,
                        {View(CodesCheck{"I saved my recovery key", saved.binding()}).layoutPriority(1), Spacer(),
                         popButton("Cancel",
                                   [model] {
                                     // Both places are cleared: the sync's side and the model's
                                     // `newKey`, whose absence removes this panel and enables
                                     // "Make a new key" again.
                                     model->sync()->forgetNewRecoveryKey();
                                     model->newKey = std::nullopt;
                                   }),
                         popButton("Use the new key",
                                   [model] {
                                     // The key may have been cancelled, or other work begun,
                                     // between drawing the button and the press.
                                     if (!model->busy.peek() && model->newKey.peek())
                                       model->perform(std::nullopt, model->useNewRecoveryKey());
                                   },
                                   canUse)})})
      .padding(EdgeInsets{0, 14, 12, 14});
}

View CodesSyncSettingsGroup::body(Ctx&) const {
  (void)sync->line();
  // The footer speaks of Macs already in the sync, so it is left out while sync is off.
  const bool active = codesSyncActive(sync->sync()->state());
  std::optional<std::string> footer;
  if (active) footer = CodesSyncSettingsWording::codes().footer;
  return View(SettingsGroup{std::string("Sync"), footer, false, {View(CodesSyncSettingsRows{sync})}});
}

}  // namespace halvo
