#pragma once
// The live codes model and its lock: the settings store's "codes.askTouchID.v1", the
// login-password check through PAM, the shared secret pasteboard, the registered codes
// vault and the notch's hooks.
#include <filesystem>
#include <memory>
#include <optional>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesSecretPasteboard.hpp"
#include "platform/OwnerAuthentication.hpp"

namespace halvo {

class DesktopFiles;
class SecretPasteboard;
class SettingsStore;
namespace platform {
class RunLoop;
class SoundPlayer;
class Workspace;
}  // namespace platform

// The shared secret pasteboard as the codes feature sees it.
class CodesPasteboardAdapter final : public CodesSecretPasteboard {
 public:
  explicit CodesPasteboardAdapter(std::shared_ptr<SecretPasteboard> pasteboard) : pasteboard_(std::move(pasteboard)) {}
  Outcome copy(std::string_view secret, std::string_view area) override;
  ClearAfter clearChoice() const override;

 private:
  std::shared_ptr<SecretPasteboard> pasteboard_;
};

// The process's owner check, asking through the ask-pass program the person configured
// when there is one, else in Halvo's own window once the launch registers it. Without a
// prompt no check can be made, and an unlock is refused.
platform::PamOwnerAuthentication& liveOwnerAuthentication();
// Makes `window` the owner check's prompt unless an ask-pass program is configured;
// true when it was taken.
bool useOwnerCheckWindow(std::shared_ptr<platform::PasswordPrompt> window);

// The sound theme's name for the chime of a code found on screen.
inline constexpr const char* kCodeFoundSound = "dialog-information";

struct LiveCodesParts {
  std::shared_ptr<SettingsStore> settings;  // read for codes.askTouchID.v1
  std::shared_ptr<SecretPasteboard> pasteboard;
  platform::Workspace& workspace;  // sleep and lock notices
  platform::RunLoop& loop;
  // None: the live ones below.
  std::optional<CodesScanner> scanner;
  std::optional<CodesSystem> system;
  // The codes' panels of the desktop's file chooser, its file manager and its printer; none:
  // they are not offered.
  std::shared_ptr<DesktopFiles> files;
  // Where the chime of a code found on screen plays; none: silent.
  platform::SoundPlayer* sounds = nullptr;
  // The codes' own folder a fix shows (the data folder's "Codes"); empty: none to show.
  std::filesystem::path codesFolder{};

  // No screen capture on this desktop yet: each look fails with its reason.
  static CodesScanner unavailableScanner();
  // PNG files read as images, open through the desktop, the panels, file manager and printer
  // of `files` (none: not offered); the window picker answers cancelled until the desktop's is set.
  // The fixes show `codesFolder` (unless empty) and open the vendor's download page.
  static CodesSystem liveSystem(platform::Workspace& workspace, std::shared_ptr<DesktopFiles> files,
                                const std::filesystem::path& codesFolder);
};

std::shared_ptr<CodesLock> makeLiveCodesLock(const LiveCodesParts& parts);
CodesModel::Seams liveCodesModelSeams(const LiveCodesParts& parts);
// Over the registered codes vault (none: the phase is noVault).
std::shared_ptr<CodesModel> makeLiveCodesModel(const LiveCodesParts& parts);

}  // namespace halvo
