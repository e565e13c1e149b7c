#include "desktop/CodesModelLive.hpp"

#include "desktop/CodesDesktopFiles.hpp"

#include <cstdlib>

#include "desktop/SecretPasteboard.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "settings/store/SettingsStore.hpp"
#include "codes/CodesFailure.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "platform/AskPassPrompt.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

namespace {
void systemLog(const std::string& line) { platform::Log::line(line); }

platform::Task<CodesScreenLook> noCapture() { co_return CodesScreenLook::failed("no screen capture here yet"); }
platform::Task<std::vector<CodesScreenQR>> noCodes(const CodesScreenShot&) { co_return {}; }
platform::Task<CodesScreenStill::Result> noPicker() { co_return CodesScreenStill::Result::cancelled(); }
}  // namespace

CodesSecretPasteboard::Outcome CodesPasteboardAdapter::copy(std::string_view secret, std::string_view area) {
  return pasteboard_->copy(secret, area) == SecretPasteboard::Outcome::copied ? Outcome::copied : Outcome::refused;
}

CodesSecretPasteboard::ClearAfter CodesPasteboardAdapter::clearChoice() const {
  switch (pasteboard_->clearChoice()) {
    case halvo::ClearAfter::never: return ClearAfter::never;
    case halvo::ClearAfter::thirty: return ClearAfter::thirty;
    case halvo::ClearAfter::minute: return ClearAfter::minute;
    case halvo::ClearAfter::twoMinutes: return ClearAfter::twoMinutes;
  }
  return ClearAfter::minute;
}

namespace {
// The ask-pass program the person configured, if any: it keeps the owner check.
std::optional<platform::AskPassPrompt::Program> configuredAskPass() {
  return platform::AskPassPrompt::find([](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
}
}  // namespace

platform::PamOwnerAuthentication& liveOwnerAuthentication() {
  // One owner check for the process, as the prompt the screens register is one; it asks
  // on a worker of its own, which lives as long as it does.
  static platform::WorkerPool& pool = *new platform::WorkerPool(1);
  static platform::PamOwnerAuthentication owner([] {
    static platform::SystemProcessRunner runner;
    auto program = configuredAskPass();
    return program ? std::make_shared<platform::AskPassPrompt>(*program, runner, pool) : nullptr;
  }(), pool, {});
  return owner;
}

bool useOwnerCheckWindow(std::shared_ptr<platform::PasswordPrompt> window) {
  if (configuredAskPass()) return false;
  liveOwnerAuthentication().setPrompt(std::move(window));
  return true;
}

CodesScanner LiveCodesParts::unavailableScanner() {
  CodesScanner s;
  s.access = [] { return CodesScreenAccess::granted; };
  s.request = [] { return true; };
  s.look = noCapture;
  s.find = noCodes;
  s.appAt = [](platform::Point) { return std::optional<std::string>(); };
  s.mark = [](const CodesScanMark&) {};
  s.screenGuide = [] { return PermissionPhase::granted; };
  s.screenFix = [](const PermissionFix&) {};
  return s;
}

CodesSystem LiveCodesParts::liveSystem(platform::Workspace& workspace, std::shared_ptr<DesktopFiles> files,
                                       const std::filesystem::path& codesFolder) {
  CodesSystem s;
  if (!codesFolder.empty()) s.codesFolder = [codesFolder] { return codesFolder; };
  s.downloadPage = [] { return "https://" + std::string(codesDownloadSiteAddress()); };
  s.pickWindow = noPicker;
  s.readImage = readCodesImage;
  platform::Workspace* desktop = &workspace;
  s.open = [desktop](const std::string& what) { return desktop->open(what); };
  s.openSettings = [](CodesSystem::Pane pane) -> std::optional<std::string> {
    // The X server asks no one before a program reads the screen: nothing to switch on.
    if (pane == CodesSystem::Pane::screenRecording) return "this desktop has no setting for it";
    const controls::SettingsPanels panels(controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached, nullptr);
    return panels.openOrWhy(controls::SettingsPanel::dateTime);
  };
  if (files) useDesktopFiles(s, std::move(files));
  return s;
}

std::shared_ptr<CodesLock> makeLiveCodesLock(const LiveCodesParts& parts) {
  // Held, not watched: the launch makes this settings store for the lock alone, and a
  // store gone by the first question made the lock ask whatever the setting said.
  std::shared_ptr<SettingsStore> settings = parts.settings;
  CodesLock::Seams seams;
  seams.asks = [settings] { return !settings || settings->value(Settings::codesAskTouchID); };
  seams.authenticate = [](std::string reason) {
    return CodesLock::liveAuthenticate(liveOwnerAuthentication(), systemLog, std::move(reason));
  };
  seams.now = [] { return std::chrono::system_clock::now(); };
  seams.log = systemLog;
  return CodesLock::make(std::move(seams), parts.workspace.sessionEvents(), parts.loop);
}

CodesModel::Seams liveCodesModelSeams(const LiveCodesParts& parts) {
  platform::RunLoop* loop = &parts.loop;
  CodesModel::Seams s;
  s.now = [] { return std::chrono::system_clock::now(); };
  s.clockSkew = [] { return std::optional<double>(); };
  s.schedule = [loop](double seconds, std::function<void()> work) {
    loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                std::move(work));
  };
  s.start = [loop](platform::Task<void> task) { platform::spawn(*loop, std::move(task)); };
  s.log = systemLog;
  s.system = parts.system ? *parts.system : LiveCodesParts::liveSystem(parts.workspace, parts.files, parts.codesFolder);
  s.scanner = parts.scanner ? *parts.scanner : LiveCodesParts::unavailableScanner();
  s.chime = [sounds = parts.sounds] {
    if (sounds) sounds->play(kCodeFoundSound);
  };
  s.surface = [] {
    auto& hook = codesSurfaceHook();
    return hook ? std::optional<bool>(hook()) : std::nullopt;
  };
  s.stepAside = [] {
    auto& hook = codesStepAsideHook();
    return hook ? hook() : false;
  };
  s.accountPage = [] {
    if (auto& hook = codesAccountPageHook()) hook();
    else systemLog("Halvo Codes: the account page was asked for before the settings hooks were in");
  };
  return s;
}

std::shared_ptr<CodesModel> makeLiveCodesModel(const LiveCodesParts& parts) {
  return CodesModel::make(currentCodesVault(), makeLiveCodesLock(parts),
                          std::make_shared<CodesPasteboardAdapter>(parts.pasteboard), liveCodesModelSeams(parts));
}

}  // namespace halvo
