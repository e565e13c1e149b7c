/*
 * Puts the passwords page into the notch and builds the objects behind it. Two view makers wrap a
 * `next` maker and answer only for the passwords kind, asking for the model each time a view is
 * made. LivePasswords::make builds the lock, vault, importer, page model and widget in dependency
 * order, since each is handed to the later ones, then refreshes the lists on changes. Closures
 * reach these objects mostly through weak pointers and answer none or false once the object is
 * gone. The remaining functions supply the settings section, the Chrome lookup and the import.
 */
#include "app/PasswordsScreenWiring.hpp"

#include <cctype>
#include <chrono>
#include <map>

#include "app/NotchPanelHold.hpp"
#include "platform/BoundedProcess.hpp"
#include "desktop/CodesModelLive.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "codes/CodesItemOrder.hpp"
#include "codes/CodesLock.hpp"
#include "codes/CodesVault.hpp"
#include "codes/CodesSyncValues.hpp"
#include "vault/VaultStore.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "passwords/bridge/PasswordsPairingPane.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "kit/ShortcutBook.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Uuid.hpp"
#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/import/PasswordsGenerator.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/models/PasswordsImportOpen.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "platform/AppFiles.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {

// The page's hold on its notch: the pin, the keyboard, the keys ahead of the fields and
// what a drop names.
PasswordsPanel passwordsPanelOf(const std::shared_ptr<NotchViewModel>& vm,
                                const std::function<std::shared_ptr<CodesSyncModel>()>& sync,
                                const std::shared_ptr<PasswordsEditorSessions>& editors,
                                const std::shared_ptr<ShortcutBook>& book) {
  PasswordsPanel panel;
  panel.sync = sync;
  panel.editors = editors;
  panel.book = book;
  app::holdOnNotch(panel, vm, "passwords");
  return panel;
}

}  // namespace

// The returned maker owns the callbacks, the editor sessions and the shortcut book. `model` and
// `pairing` are called anew for each view, so a model that appears after wiring is picked up the
// next time the page is made.
OpenViewMaker withPasswordsScreen(OpenViewMaker next, std::function<std::shared_ptr<PasswordsModel>()> model,
                                  std::shared_ptr<PasswordsEditorSessions> editors,
                                  std::function<std::shared_ptr<PasswordsPairingPrompt>()> pairing,
                                  std::function<std::shared_ptr<CodesSyncModel>()> sync,
                                  std::shared_ptr<ShortcutBook> book) {
  return [next = std::move(next), model = std::move(model), editors = std::move(editors), pairing = std::move(pairing),
          sync = std::move(sync), book = std::move(book)](
             const ShellSurface& surface, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (surface.kind == ShellSurface::Kind::screen && surface.widget == WidgetKind::passwords) {
      // No model yet (or none in this build): the page says so rather than showing nothing.
      auto passwords = model ? model() : nullptr;
      // The page is still built when `passwords` is null, so it has to cope with a missing model
      // and a missing pairing prompt.
      return ui::View(PasswordsScreen{passwords, passwordsPanelOf(vm, sync, editors, book), pairing ? pairing() : nullptr})
          .padding(ui::EdgeInsets{40, 22, 16, 22})
          .frame(ui::FrameSpec{}.maxWidth(INFINITY).minHeight(200).alignment(ui::Alignment::topLeading()));
    }
    // Any other surface is the next maker's to answer; with no next maker the answer is no view.
    return next ? next(surface, vm) : std::nullopt;
  };
}

// Differs from the open view in three ways: it matches on the widget kind alone, gives the panel a
// shell band, and sets neither padding nor a minimum height.
PanelScreenMaker withPasswordsPanelScreen(PanelScreenMaker next, std::function<std::shared_ptr<PasswordsModel>()> model,
                                          std::shared_ptr<PasswordsEditorSessions> editors,
                                          std::function<std::shared_ptr<PasswordsPairingPrompt>()> pairing,
                                          std::function<std::shared_ptr<CodesSyncModel>()> sync,
                                          std::shared_ptr<ShortcutBook> book) {
  return [next = std::move(next), model = std::move(model), editors = std::move(editors), pairing = std::move(pairing),
          sync = std::move(sync), book = std::move(book)](
             WidgetKind kind, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (kind != WidgetKind::passwords) return next ? next(kind, vm) : std::nullopt;
    auto passwords = model ? model() : nullptr;
    auto panel = passwordsPanelOf(vm, sync, editors, book);
    panel.shellBand = codesShellBand;
    // The host's plate holds the page and its margins.
    return ui::View(PasswordsScreen{passwords, std::move(panel), pairing ? pairing() : nullptr})
        .frame(ui::FrameSpec{}.maxWidth(INFINITY).alignment(ui::Alignment::topLeading()));
  };
}

namespace {

// A free coroutine, so its frame owns what it reads rather than a closure's captures.
platform::Task<std::optional<std::string>> samePasswordIn(std::weak_ptr<PasswordsVaultLive> vault, std::string password,
                                                          std::optional<std::string> leaveOut) {
  // The locked pointer lives in the coroutine frame and keeps the vault alive for the lookup. A
  // vault already gone answers none, which the caller cannot tell from finding no other login.
  auto live = vault.lock();
  if (!live) co_return std::nullopt;
  // `leave` only views the text of `leaveOut`. That string is a by-value parameter held in the
  // coroutine frame, so the view stays valid through the call.
  std::optional<std::string_view> leave;
  if (leaveOut) leave = *leaveOut;
  co_return live->samePasswordNow(password, leave);
}

platform::Task<PasswordsWriteResult<>> joinCodeIn(std::weak_ptr<PasswordsVaultLive> vault, std::string codeID,
                                                  std::string loginID) {
  auto live = vault.lock();
  // A write has to report failure, so a vault that is gone becomes a store error here rather than
  // an empty success.
  if (!live) co_return std::unexpected(PasswordsWriteError::storeFailed("the password vault is gone"));
  // Mind the order: this coroutine takes the code first and the login second, while setCodeNow
  // takes the login first. Both are strings, so a swap would still compile.
  co_return live->setCodeNow(loginID, codeID);
}

// A saved change has gone up once nothing waits unsent in the outbox.
platform::Task<bool> pushedFrom(std::weak_ptr<VaultStore> weak, platform::RunLoop* loop) {
  // Without a loop there is nothing to sleep on, so the change counts as not pushed without
  // looking at the outbox.
  if (!loop) co_return false;
  const auto look = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kEditorPushLookSeconds));
  // `waited` adds up the sleeps asked for and is not measured time. The outbox is looked at before
  // the limit is tested, so with 0.5 s steps and a 10 s limit there are at most 21 looks, at 0,
  // 0.5 and so on up to 10, with 20 sleeps between them.
  for (double waited = 0;; waited += kEditorPushLookSeconds) {
    auto store = weak.lock();
    if (!store) co_return false;
    if (store->unsentChangeCount() == 0) co_return true;
    // Let go of the store before sleeping, so that waiting here does not keep it alive. The next
    // round locks it again and gives up if it has gone.
    store.reset();
    if (waited >= kEditorPushWaitSeconds) co_return false;
    // A sleep that answers false ends the wait, and the change counts as not pushed.
    if (!co_await platform::sleepFor(*loop, look)) co_return false;
  }
}

}  // namespace

// Devices without a name are passed over as well as this Mac. For this Mac "A", an unnamed device
// and then "B", the answer is "B".
std::optional<std::string> passwordsOtherDevice(const std::vector<CodesDevice>& devices, bool loginsSync) {
  if (!loginsSync) return std::nullopt;
  for (const auto& device : devices)
    if (!device.isThisMac && !device.name.empty()) return device.name;
  return std::nullopt;
}

// The closures hold the vault weakly, so open editor sessions do not keep it alive. Seams whose
// parts are unset are left as the sessions already had them.
void wireLiveEditorSeams(PasswordsEditorSessions& sessions, std::weak_ptr<PasswordsVaultLive> vault, EditorLiveParts parts) {
  using Failure = PasswordsEditor::GenerateFailure;
  sessions.seams.generate = [](const PasswordsGeneratorSettings& s) -> platform::Result<std::string, Failure> {
    using Kind = PasswordsGeneratorSettings::Kind;
    // Each kind reads its own settings: words use `capitals` and `number`, characters use
    // `numbers` and `symbols`. `number` and `numbers` are separate fields, and only `length` is
    // shared.
    auto made = s.kind == Kind::words ? PasswordsGenerator::words(s.length, "-", s.capitals, s.number)
                                      : PasswordsGenerator::characters(s.length, s.numbers, s.symbols);
    if (made) return std::move(made->password);
    // The reason is put together in two halves chosen by the same test, which must stay in step. A
    // status of 5 that is not noAcceptablePassword reads "the random source failed with status 5";
    // noAcceptablePassword names the number of attempts instead of the status.
    std::string why = made.error().status == PasswordsGenerator::noAcceptablePassword
                          ? std::string("no acceptable password in ")
                          : std::string("the random source failed with status ");
    why += made.error().status == PasswordsGenerator::noAcceptablePassword
               ? std::to_string(PasswordsGenerator::characterAttempts) + " attempts"
               : std::to_string(made.error().status);
    return std::unexpected(Failure{std::move(why)});
  };
  sessions.seams.strength = [](const std::string& password) -> std::optional<int> {
    // An empty field has no strength at all, which is different from a low score.
    if (password.empty()) return std::nullopt;
    return PasswordsDetailState::strength(password);
  };
  sessions.seams.samePassword = [vault](std::string password, std::optional<std::string> leaveOut) {
    return samePasswordIn(vault, std::move(password), std::move(leaveOut));
  };
  sessions.seams.attachCode = [vault](std::string codeID, std::string loginID) {
    return joinCodeIn(vault, std::move(codeID), std::move(loginID));
  };
  // An unset function is not assigned, since that would overwrite whatever the seam already holds.
  if (parts.codes) sessions.seams.codes = parts.codes;
  // Waiting for a push only matters when there is another device to reach, so both seams are wired
  // together. Without `otherDevice`, the store and loop in `parts` go unused.
  if (parts.otherDevice) {
    sessions.seams.otherDevice = parts.otherDevice;
    sessions.seams.pushed = [store = parts.store, loop = parts.loop] { return pushedFrom(store, loop); };
  }
}

namespace {

void logLine(const std::string& line) { platform::Log::line(line); }

}  // namespace

// Every kind other than `cancelled` is written as a refusal, so a newly added kind would also read
// "refused" in the log.
std::string passwordsGateErrorText(const PasswordsGateError& error) {
  if (error.kind == PasswordsGateError::Case::cancelled) return "cancelled";
  return "refused(\"" + error.text + "\")";
}

platform::Task<bool> passwordsUnlockThrough(std::weak_ptr<PasswordsLockBridge> weak, PasswordsUnlockReason reason,
                                            std::function<void(const std::string&)> log,
                                            std::function<void(const std::string&)> unprompted) {
  // This strong reference stays in the frame across the wait below, so the lock cannot be
  // destroyed while its prompt is unanswered.
  auto lock = weak.lock();
  if (!lock) co_return false;
  auto unlocking = lock->unlock(std::move(reason));
  auto opened = co_await std::move(unlocking);
  if (opened) co_return true;
  if (log) log("Halvo Passwords: not unlocked (" + passwordsGateErrorText(opened.error()) + ")");
  // A refusal the person saw in the prompt needs no more; one with no prompt at all would
  // leave the button doing nothing visible.
  const auto& error = opened.error();
  if (unprompted && error.kind == PasswordsGateError::Case::refused && error.text == CodesLock::noWayToAuthenticate)
    if (auto sentence = passwordsUnlockRefusedSentence(error)) unprompted(*sentence);
  co_return false;
}

// The order matters: the vault needs the lock, the importer needs the vault, and the page model
// takes its seams by move, so they must be complete before it is made. Subscriptions come last,
// when the model they refresh exists. Without a store nothing is made and the answer is null.
std::shared_ptr<LivePasswords> LivePasswords::make(Parts parts) {
  if (!parts.store) return nullptr;
  auto live = std::make_shared<LivePasswords>();
  live->loop_ = &parts.loop;
  live->codesModel_ = parts.codesModel;
  live->openOnNotch_ = parts.openOnNotch;
  // The lock and vault are taken over only as a pair. If just one is given it is ignored and both
  // are made here, which keeps the vault tied to the same lock the page uses.
  if (parts.lock && parts.vault) {
    live->lock = parts.lock;
    live->vault = parts.vault;
  } else {
    PasswordsLockBridge::Seams lockSeams;
    lockSeams.policy = [] { return PasswordsUnlockPolicy::once; };
    // The codes seam is set only when there is a codes lock; otherwise the passwords lock works by
    // itself.
    if (parts.codesLock) lockSeams.codes = PasswordsLockBridge::Codes{parts.codesLock, parts.codesAsk};
    lockSeams.authenticate = [](std::string prompt) {
      return CodesLock::liveAuthenticate(liveOwnerAuthentication(), logLine, std::move(prompt));
    };
    lockSeams.now = [] { return std::chrono::system_clock::now(); };
    lockSeams.log = logLine;
    live->lock = PasswordsLockBridge::make(std::move(lockSeams), parts.loop);
    // Only a lock made here is told to observe the session events. One that was passed in is used
    // as it comes, so its maker has to have done this.
    live->lock->startObserving(parts.workspace.sessionEvents());
    live->vault = std::make_shared<PasswordsVaultLive>(parts.store, live->lock, PasswordsVaultLive::Seams{{}, logLine});
  }
  EditorLiveParts editorParts;
  editorParts.otherDevice = parts.otherDevice;
  editorParts.store = parts.store;
  editorParts.loop = &parts.loop;
  editorParts.codes = parts.codesModel;
  if (parts.editors) wireLiveEditorSeams(*parts.editors, live->vault, std::move(editorParts));
  auto seams = PasswordsModel::defaultSeams(parts.loop);
  if (parts.lidClosed) seams.lidClosed = parts.lidClosed;
  // The function is kept, not the vault it answers, so the closures below ask for the codes vault
  // on each call and find one registered later.
  auto codes = parts.codes;
  seams.codeReading = [codes](const std::string& id, PasswordsDate at) -> std::optional<CodesReading> {
    auto vault = codes ? codes() : nullptr;
    return vault ? vault->reading(id, at) : std::nullopt;
  };
  seams.codeOnlyItems = [codes] {
    auto vault = codes ? codes() : nullptr;
    if (!vault) return std::vector<PasswordsRowItem>{};
    auto items = vault->items();
    // `items` is a local copy, so sorting it leaves the vault's own order alone. Sort before
    // making the rows, as they are built from this list.
    sortCodesForDisplay(items);
    return PasswordsModel::codeOnlyRows(items, {});
  };
  std::weak_ptr<PasswordsLockBridge> weakLock = live->lock;
  // The model is made below; an unlock no prompt could be shown for says so on its problem line.
  auto shownOn = std::make_shared<std::weak_ptr<PasswordsModel>>();
  // `shownOn` is a shared box that is still empty here and is filled once the model exists. It
  // holds the model weakly because the model owns this closure; a strong pointer would form a
  // cycle and the model would never be freed.
  seams.unlock = [weakLock, shownOn](bool) {
    return passwordsUnlockThrough(weakLock, PasswordsUnlockReason::unlockFromWidget(), logLine,
                                  [shownOn](const std::string& sentence) {
                                    if (auto model = shownOn->lock()) model->problem = sentence;
                                  });
  };
  // This changes `seams` in place, so it has to run before they are moved into the model.
  PasswordsModel::useCodesModel(seams, parts.codesModel);
  auto pasteboard = std::make_shared<CodesPasteboardAdapter>(parts.pasteboard);
  auto facts = std::make_shared<PasswordsVaultFacts>(live->vault);
  PasswordsImportLive::Seams importing;
  importing.now = [] { return std::chrono::system_clock::now(); };
  importing.log = logLine;
  importing.itemLimit = parts.store->itemLimit();
  importing.worker = parts.work;
  live->importer = std::make_shared<PasswordsImportLive>(parts.store, live->vault, parts.loop, std::move(importing));
  // Weak for the same reason: the LivePasswords object owns the model, and the model keeps the
  // closure below.
  std::weak_ptr<LivePasswords> weakLive = live;
  seams.openImport = [weakLive] {
    // The page is showing; after the open panel the import comes back to it on the notch.
    if (auto self = weakLive.lock()) self->openImport(false, self->openOnNotch_);
  };
  // The vault is passed for two separate parameters. `seams` is moved from here, so any new seam
  // has to be set above this line.
  live->model = PasswordsModel::make(live->vault, live->vault, facts, pasteboard, std::move(seams));
  *shownOn = live->model;
  // The detail panes' doors: Watch on this page, the login offer on the notch, and the
  // time of the lock's last unlock on the reveal pane.
  PasswordsDetailSeams::registerFor(live->model, passwordsLiveDetailSeams(
                                                     live->model,
                                                     [weakLock]() -> std::optional<PasswordsDate> {
                                                       auto lock = weakLock.lock();
                                                       return lock ? lock->unlockedAt() : std::nullopt;
                                                     },
                                                     parts.previewOffer, logLine));

  // The widget: its unlock time, codes, Touch ID, lock and doors are live; no page in
  // front and no fills until the login offer wires them, Watch counts of zero.
  auto widgetSeams = PasswordsWidgetModel::Seams::defaults(pasteboard, parts.loop);
  widgetSeams.unlockedAt = [weakLock]() -> std::optional<PasswordsDate> {
    auto lock = weakLock.lock();
    return lock ? lock->unlockedAt() : std::nullopt;
  };
  std::weak_ptr<PasswordsVaultLive> weakVault = live->vault;
  // A login's code takes two steps: the password vault gives the ID of the code joined to the
  // login, then the codes vault reads that code at the given time. If either vault, the ID or the
  // reading is missing, the widget gets no code.
  widgetSeams.code = [weakVault, codes](const std::string& loginID, PasswordsDate at) -> std::optional<std::string> {
    auto logins = weakVault.lock();
    auto vault = codes ? codes() : nullptr;
    const auto codeID = logins ? logins->codeIDNow(loginID) : std::nullopt;
    if (!vault || !codeID) return std::nullopt;
    const auto reading = vault->reading(*codeID, at);
    return reading ? std::optional(reading->current) : std::nullopt;
  };
  // No `unprompted` function is passed, so a refusal that no prompt could be shown for is only
  // logged here, while the page also puts it on its problem line.
  widgetSeams.unlock = [weakLock](PasswordsUnlockReason reason) { return passwordsUnlockThrough(weakLock, std::move(reason), logLine); };
  widgetSeams.lockNow = [weakLock] {
    if (auto lock = weakLock.lock()) lock->lock("the widget's Lock");
  };
  widgetSeams.open = parts.openDoor;
  live->widget = std::make_shared<PasswordsWidgetModel>(live->vault, std::move(widgetSeams));

  // Every change of the store, the codes or the lock reads the lists again.
  std::weak_ptr<PasswordsModel> weakModel = live->model;
  // The closure holds the model weakly, so a signal that fires after the model is gone does
  // nothing. refresh() yields the work and start() is what sets it going on the model.
  auto refresh = [weakModel] {
    if (auto m = weakModel.lock()) m->start(m->refresh());
  };
  live->watching.push_back(parts.store->changes().connect(refresh));
  // The signal's bool is dropped: locking and unlocking both need the lists read again.
  live->watching.push_back(live->lock->lockChanges().connect([refresh](bool) { refresh(); }));
  // Unlike the seams above, this asks for the codes vault once, so its changes are followed only
  // if it is registered by the time make runs.
  if (auto vault = codes ? codes() : nullptr) live->watching.push_back(vault->changes().connect(refresh));
  // The first reading of the lists, which would otherwise wait for some change to happen.
  refresh();
  return live;
}

namespace {
// One gathering of the browsers, off the loop; none without a reading of them.
platform::Task<std::optional<PasswordsBrowsersStatus>> passwordsSettingsBrowsersOf(PasswordsBrowsersLive* browsers) {
  if (!browsers) co_return std::nullopt;
  auto status = co_await browsers->status();
  co_return status;
}
}  // namespace

// Starts from the default seams and replaces those this desktop can serve, so a seam not touched
// here keeps its default.
std::shared_ptr<PasswordsSettingsModel> makeLivePasswordsSettings(PasswordsSettingsLiveParts parts) {
  auto seams = PasswordsSettingsModel::Seams::defaults();
  auto log = parts.log ? parts.log : std::function<void(const std::string&)>(logLine);
  seams.log = log;
  auto counts = parts.counts;
  seams.counts = [counts]() -> platform::Task<std::optional<PasswordsCounts>> {
    co_return counts ? counts() : std::nullopt;
  };
  // A plain pointer that the closures below copy, so the browsers object has to outlive the
  // settings model. Null is allowed: the status is then none and the openers keep their defaults.
  PasswordsBrowsersLive* browsers = parts.browsers;
  seams.browsers = [browsers] { return passwordsSettingsBrowsersOf(browsers); };
  if (browsers) {
    seams.openSafariSettings = [browsers] { browsers->openSafariSettings(); };
    seams.openChromeStore = [browsers] { return browsers->openChromeStore(); };
    seams.openChrome = [browsers] { browsers->openChrome(); };
    seams.openAppleAutoFill = [browsers] { return browsers->openAppleAutoFill(); };
    // Asked once while the model is being made, whereas the openers above call into `browsers`
    // each time they are used.
    seams.chromeStoreLive = browsers->chromeStoreLive();
  }
  // No system AutoFill here: its pane never opens, so AutoFill is never found on.
  seams.openAutoFillSettings = [] {};
  seams.safariHere = false;
  seams.appleAutoFillHere = false;
  auto openImport = parts.openImport;
  auto openScreen = parts.openScreen;
  seams.open = [openImport, openScreen](PasswordsSettingsModel::Door door) {
    using Door = PasswordsSettingsModel::Door;
    // Only importPick leads to the import, and it asks for the page to be shown. Without an
    // `openImport` that door does nothing and does not fall through to the page; every other door
    // opens the page.
    if (door == Door::importPick) {
      if (openImport) openImport(true);
    } else if (openScreen) {
      openScreen();
    }
  };
  return std::make_shared<PasswordsSettingsModel>(std::move(seams));
}

// Walks the answer word by word, with `at` on a word's start and `end` just past it. In "Chrome
// 120.0 beta" the first word spans 0 to 6 and starts with a letter; the next starts at 7 with a
// digit, so "120.0" is returned.
std::optional<std::string> versionInAnswer(std::string_view answer) {
  std::size_t at = 0;
  while (at < answer.size()) {
    while (at < answer.size() && std::isspace(static_cast<unsigned char>(answer[at]))) ++at;
    std::size_t end = at;
    while (end < answer.size() && !std::isspace(static_cast<unsigned char>(answer[end]))) ++end;
    // `end > at` fails when only trailing blanks were left, and keeps `answer[at]` from being read
    // past the end. The cast is needed because isdigit is undefined for negative char values.
    if (end > at && std::isdigit(static_cast<unsigned char>(answer[at]))) return std::string(answer.substr(at, end - at));
    at = end;
  }
  return std::nullopt;
}

PasswordsBrowsersLive::Seams livePasswordsBrowsersSeams(std::function<void()> enableChromium,
                                                        std::function<void(const std::string&)> log) {
  PasswordsBrowsersLive::Seams s;
  s.chromeFile = []() -> std::optional<std::string> {
    // The names are tried in this order and the first with a desktop entry wins.
    for (const char* id : {"google-chrome", "google-chrome-stable", "com.google.Chrome"})
      if (auto file = platform::appFileFor(id)) return file;
    return std::nullopt;
  };
  s.version = [](const std::string& file) -> std::optional<std::string> {
    const auto program = platform::appProgramFor(file);
    if (!program) return std::nullopt;
    // This runs a real program, so it is given a time limit; a Chrome that hangs would otherwise
    // hold up the browser status.
    const auto answer = BoundedProcess::run(*program, {"--version"}, std::nullopt, true, kChromeVersionSeconds);
    // Output from a run that failed is not searched for a version, even if it printed one.
    if (answer.exitCode != 0) return std::nullopt;
    return versionInAnswer(answer.stdout_);
  };
  s.launch = [](const std::string& file, const std::vector<std::string>& uris) { return platform::launchAppFile(file, uris); };
  s.enableChromium = std::move(enableChromium);
  s.log = log ? std::move(log) : std::function<void(const std::string&)>(logLine);
  return s;
}

void LivePasswords::openImport(bool show, std::function<bool()> openOnNotch) {
  // The fields are filled by position, so their order must match PasswordsImportOpening. `choose`
  // and `reveal` are assigned below, before the opening is used.
  PasswordsImportOpening opening{importer, vault, loop_, std::move(openOnNotch), logLine, {}, {}, {}};
  // The desktop's open panel and file manager, as the codes reach them.
  auto codesModel = codesModel_;
  opening.choose = [codesModel](PasswordsImportScreenSource) -> platform::Task<std::optional<std::filesystem::path>> {
    // The codes model is asked for when the person picks a file, not when the import opens. With
    // no model or no file chooser the answer is none, the same as when the chooser hands back no
    // file.
    auto codes = codesModel ? codesModel() : nullptr;
    if (!codes || !codes->seams.system.chooseFile) co_return std::nullopt;
    // A copy, so the closure below has its own chooser and does not depend on the codes model's
    // seams staying unchanged.
    auto system = codes->seams.system;
    // Turns the chooser's callback into something to await: the coroutine sleeps until `done` is
    // called with the file or with none.
    auto asking = platform::awaitCompletion<std::optional<std::filesystem::path>>(
        [system](platform::Completion<std::optional<std::filesystem::path>> done, std::stop_token) {
          // Only the three export kinds are offered; a file's kind is checked again once chosen.
          system.chooseFile({CodesFileType::passwordsExport}, "Import",
                            [done](std::optional<std::filesystem::path> file) { done(std::move(file)); });
        });
    co_return co_await std::move(asking);
  };
  opening.reveal = [codesModel](const std::filesystem::path& file) {
    auto codes = codesModel ? codesModel() : nullptr;
    if (codes && codes->seams.system.reveal) codes->seams.system.reveal(file);
  };
  openPasswordsImport(model, show, opening);
}

}  // namespace halvo
