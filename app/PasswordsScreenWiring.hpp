#pragma once
// The passwords page in the open notch: the password vault over the codes' vault store,
// its lock beside the codes lock, and the one passwords model the page shows; the
// passwords screen surface shows it, every other surface goes on to `next`.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/CodesScreenWiring.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellSurface.hpp"
#include "passwords/models/PasswordsBrowsersLive.hpp"
#include "passwords/vault/PasswordsValues.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "ui/View.hpp"

namespace halvo {

class CodesLock;
class CodesSyncModel;
class CodesVault;
class PasswordsImportLive;
class PasswordsLockBridge;
class PasswordsEditorSessions;
class PasswordsModel;
struct PasswordsCounts;
class PasswordsPairingPrompt;
class PasswordsVaultLive;
class PasswordsWidgetModel;
enum class PasswordsWidgetDoor;
class SecretPasteboard;
class ShortcutBook;
struct ShortcutBinding;
class VaultStore;
class CodesModel;
struct CodesDevice;
namespace platform {
class RunLoop;
}
namespace platform {
class Executor;
class RunLoop;
class Workspace;
}  // namespace platform

using OpenViewMaker = std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)>;

// `model` answers the passwords model (none: the shell's least screen stays); `pairing`
// the browser pairing question the page shows above its pane while a request waits;
// `sync` the codes sync screens' model, whose line and join road the page shares. The page
// draws its own band and margins: the module shown whole, with no screen host round it.
// `editors` are where the page's login editors are kept; `book` the shortcuts the search
// field names (none: the built-in keys).
OpenViewMaker withPasswordsScreen(OpenViewMaker next, std::function<std::shared_ptr<PasswordsModel>()> model,
                                  std::shared_ptr<PasswordsEditorSessions> editors,
                                  std::function<std::shared_ptr<PasswordsPairingPrompt>()> pairing = {},
                                  std::function<std::shared_ptr<CodesSyncModel>()> sync = {},
                                  std::shared_ptr<ShortcutBook> book = nullptr);
// The same page as the screen host's screen of the passwords kind: the host draws the band
// the page publishes (its own way back to the page on the list) and holds the margins;
// every other kind goes on to `next`.
PanelScreenMaker withPasswordsPanelScreen(PanelScreenMaker next, std::function<std::shared_ptr<PasswordsModel>()> model,
                                          std::shared_ptr<PasswordsEditorSessions> editors,
                                          std::function<std::shared_ptr<PasswordsPairingPrompt>()> pairing = {},
                                          std::function<std::shared_ptr<CodesSyncModel>()> sync = {},
                                          std::shared_ptr<ShortcutBook> book = nullptr);

// The lock's refusal as the log names it: "cancelled", or "refused(\"why\")".
std::string passwordsGateErrorText(const PasswordsGateError& error);
// The page's and the widget's unlock: the lock asked for `reason`; true once it opens,
// else false after one "not unlocked" line. A gone lock answers false. Only a refusal that
// no prompt could be shown for (nothing here can authenticate) hands its sentence to
// `unprompted`, for the page to show; a cancel or a refusal in the prompt hands none.
platform::Task<bool> passwordsUnlockThrough(std::weak_ptr<PasswordsLockBridge> lock, PasswordsUnlockReason reason,
                                            std::function<void(const std::string&)> log,
                                            std::function<void(const std::string&)> unprompted = {});

// What the editor's sync and code seams read: the other Mac the logins sync to, the store
// whose outbox a saved change leaves, and the one codes model. Unset parts stay unwired.
struct EditorLiveParts {
  std::function<std::optional<std::string>()> otherDevice;
  std::weak_ptr<VaultStore> store;
  platform::RunLoop* loop = nullptr;
  std::function<std::shared_ptr<CodesModel>()> codes;
};
// Seconds a saved change is waited for in the outbox before it counts as not pushed yet,
// and how often the outbox is looked at meanwhile.
inline constexpr double kEditorPushWaitSeconds = 10, kEditorPushLookSeconds = 0.5;

// The login editor's live seams: the secure generator, the strength meter, the other
// login with the same password and the joining of a code in `vault`, and the sync parts.
void wireLiveEditorSeams(PasswordsEditorSessions& sessions, std::weak_ptr<PasswordsVaultLive> vault,
                         EditorLiveParts parts = {});
// The first Mac of `devices` that is not this one, while logins sync; none otherwise.
std::optional<std::string> passwordsOtherDevice(const std::vector<CodesDevice>& devices, bool loginsSync);

// The passwords settings section's model with the launch's live seams: the vault's counts,
// this desktop's reading of the browsers and their openers, and its doors: the import, or
// else the passwords page as it was left.
struct PasswordsSettingsLiveParts {
  std::function<std::optional<PasswordsCounts>()> counts;
  PasswordsBrowsersLive* browsers = nullptr;
  std::function<void(bool show)> openImport;
  std::function<void()> openScreen;
  std::function<void(const std::string&)> log;
};
std::shared_ptr<PasswordsSettingsModel> makeLivePasswordsSettings(PasswordsSettingsLiveParts parts);

// Seconds Chrome's program is given to tell its version.
inline constexpr double kChromeVersionSeconds = 2;
// The desktop's Chrome: its desktop entry, its program's `--version`, started from its
// entry; no store listing. `enableChromium` writes the host manifests again.
PasswordsBrowsersLive::Seams livePasswordsBrowsersSeams(std::function<void()> enableChromium,
                                                        std::function<void(const std::string&)> log);
// The version in a program's `--version` answer ("Google Chrome 120.0.6099.109"): its
// first word that starts with a digit; none without one.
std::optional<std::string> versionInAnswer(std::string_view answer);

// The live password feature as the page needs it, made once the codes' vault store is
// there. Until the password feature's own start exists this is what owns the vault.
struct LivePasswords {
  struct Parts {
    std::shared_ptr<VaultStore> store;
    std::function<std::shared_ptr<CodesVault>()> codes;  // the registered codes vault, or none
    std::shared_ptr<CodesLock> codesLock;                // none: the passwords ask alone
    std::function<bool()> codesAsk;                      // codes.askTouchID.v1
    std::shared_ptr<SecretPasteboard> pasteboard;
    platform::RunLoop& loop;
    platform::Workspace& workspace;
    // The lock and the vault the password bridge already serves; none: made here.
    std::shared_ptr<PasswordsLockBridge> lock = nullptr;
    std::shared_ptr<PasswordsVaultLive> vault = nullptr;
    // Where the widget's doors lead (the passwords or codes page, the import).
    std::function<void(PasswordsWidgetDoor)> openDoor = nullptr;
    // The one codes model, for adding a code from the passwords page; and the other Mac
    // the logins sync to. None: not wired.
    std::function<std::shared_ptr<CodesModel>()> codesModel = nullptr;
    std::function<std::optional<std::string>()> otherDevice = nullptr;
    // Brings the passwords page onto a notch; false when no notch is on a screen.
    std::function<bool()> openOnNotch = nullptr;
    // Where export files are read and planned; none: the loop.
    platform::Executor* work = nullptr;
    // Shows the notch's login offer for a page address; none: the detail pane's offer
    // button says nothing can show.
    std::function<void(const std::string& address)> previewOffer = nullptr;
    // Whether the lid is shut, so the locked page says the password is asked; none: open.
    std::function<bool()> lidClosed = nullptr;
    // The page's login editors, whose seams are wired here; none: no editor is wired.
    std::shared_ptr<PasswordsEditorSessions> editors = nullptr;
  };
  static std::shared_ptr<LivePasswords> make(Parts parts);

  std::shared_ptr<PasswordsLockBridge> lock;
  std::shared_ptr<PasswordsVaultLive> vault;
  std::shared_ptr<PasswordsModel> model;
  // The dashboard's passwords widget over the same vault and lock.
  std::shared_ptr<PasswordsWidgetModel> widget;
  // Reads exports for the import screen and writes what they hold into the vault.
  std::shared_ptr<PasswordsImportLive> importer;
  std::vector<platform::Subscription> watching;

  // Opens the import in the passwords model (its screen made once and kept); with `show`,
  // brings the page onto a notch through `openOnNotch`.
  void openImport(bool show, std::function<bool()> openOnNotch);

 private:
  platform::RunLoop* loop_ = nullptr;
  std::function<std::shared_ptr<CodesModel>()> codesModel_;
  std::function<bool()> openOnNotch_;
};

}  // namespace halvo
