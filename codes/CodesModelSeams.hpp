#pragma once
// What the codes model reaches of the desktop, as records of replaceable functions: the
// screen scanner, the system panels, and the two hooks the notch registers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesFailure.hpp"
#include "codes/CodesQRDecoder.hpp"
#include "codes/CodesScreenStill.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "platform/FileChoice.hpp"
#include "platform/Geometry.hpp"
#include "platform/Task.hpp"

namespace halvo {

enum class CodesScreenAccess { granted, notAsked, denied };

// One display's picture, handed back to `find` unread.
struct CodesScreenShot {
  std::uint32_t displayID = 0;
  GrayImage image;
  platform::Rect frame;
  double scale = 1;
};

struct CodesScreenLook {
  enum class Kind { shots, failed, refused };
  Kind kind = Kind::shots;
  std::vector<CodesScreenShot> shots;  // shots
  std::string reason;                  // failed
  static CodesScreenLook of(std::vector<CodesScreenShot> shots) { return {Kind::shots, std::move(shots), {}}; }
  static CodesScreenLook failed(std::string why) { return {Kind::failed, {}, std::move(why)}; }
  static CodesScreenLook refused() { return {Kind::refused, {}, {}}; }
};

struct CodesScreenQR {
  std::string payload;
  std::uint32_t displayID = 0;
  platform::Rect rect;  // on that display
  platform::Point globalCenter;
  bool operator==(const CodesScreenQR&) const = default;
};

struct CodesScanMark {
  enum class Kind { none, found, sweeping };
  Kind kind = Kind::none;
  std::uint32_t displayID = 0;  // found
  platform::Rect rect;          // found
  bool operator==(const CodesScanMark&) const = default;
  static CodesScanMark none() { return {}; }
  static CodesScanMark sweeping() { return {Kind::sweeping, 0, {}}; }
  static CodesScanMark found(std::uint32_t display, platform::Rect r) { return {Kind::found, display, r}; }
};


// Main-thread functions over the screen.
struct CodesScanner {
  std::function<CodesScreenAccess()> access;
  // Asks for Screen Recording access; true when granted.
  std::function<bool()> request;
  std::function<platform::Task<CodesScreenLook>()> look;
  // Only the QR codes whose payload, trimmed and ignoring case, starts with "otpauth://"
  // or "otpauth-migration://", in the order read.
  std::function<platform::Task<std::vector<CodesScreenQR>>(const CodesScreenShot&)> find;
  // The name of the application whose window lies under the point.
  std::function<std::optional<std::string>(platform::Point)> appAt;
  std::function<void(const CodesScanMark&)> mark;
  std::function<PermissionPhase()> screenGuide;
  std::function<void(const PermissionFix&)> screenFix;
};

// The kinds of file an open panel offers; each named by extension is a kind of data.
enum class CodesFileType { image, json, data, plainText, text, twoFAS, halvoCodes, passwordsExport };

// Main-thread functions over the system panels.
struct CodesSystem {
  // What a panel answers, on the main thread: the file, or none when cancelled.
  using Chosen = std::function<void(platform::FileChoice)>;
  // An open panel. The desktop's panels answer later, and the main loop runs meanwhile.
  std::function<void(const std::vector<CodesFileType>& types, const std::string& title, Chosen done)> chooseFile;
  // A save panel.
  std::function<void(const std::string& suggestedName, const std::string& extension, Chosen done)> chooseSave;
  std::function<platform::Task<CodesScreenStill::Result>()> pickWindow;
  // None when the file is not an image this machine reads.
  std::function<std::optional<GrayImage>(const std::filesystem::path&)> readImage;
  std::function<void(const std::filesystem::path&)> reveal;
  // Whether a print went out, on the main thread: true once the printing system took the job.
  using Printed = std::function<void(bool taken)>;
  std::function<void(const std::string& text, Printed done)> print;
  std::function<bool(const std::string& urlOrPath)> open;
  // The desktop's settings at the pane a fix sends the person to; none once they came up,
  // else why not. Unset: no settings here.
  enum class Pane { dateAndTime, screenRecording };
  std::function<std::optional<std::string>(Pane)> openSettings;
  // The codes' own folder (the data folder + "Halvo/Codes") and the vendor's download page.
  std::function<std::filesystem::path()> codesFolder;
  std::function<std::string()> downloadPage;
};

// The hooks the notch registers for the codes model (empty until it does). surface: true
// when a notch shows the open codes page or could open to it, false when no notch is on
// a screen. stepAside: closes every notch open on the codes page; true when there was one.
std::function<bool()>& codesSurfaceHook();
std::function<bool()>& codesStepAsideHook();

}  // namespace halvo
