#pragma once
// The codes section's own rows: the header card with the codes' state and "Open codes",
// export and import, Recently deleted, and removing the authenticator from this Mac with
// its inline confirmation. Every row acts on the one codes model; whatever needs the
// codes page opens it on the notch first, through the model's notch seam.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "codes/CodesModel.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The settings rows' shared texts and inks.
namespace settingsInk {
inline constexpr ui::Color secondary = Palette::windowInkSecondary;
inline constexpr ui::Color faint = Palette::windowInkTertiary;
inline constexpr ui::Color red = Palette::red;
inline constexpr ui::Color orange = Palette::orange;
}  // namespace settingsInk

// A destructive step confirmed under its row: title, message, "Cancel" and the red action.
struct SettingsInlineConfirm {
  std::string title;
  std::string message;
  std::string confirm;
  bool busy = false;
  double top = 10;  // points above the title
  std::function<void()> cancel;
  std::function<void()> act;
  ui::View body(ui::Ctx& ctx) const;
};

// "1 code", otherwise the number and " codes".
std::string codesCountText(std::int64_t n);

// Opens the codes page on the notch. Without it (no hook yet, or no notch on a screen)
// the model's notice asks to open the notch first and one line says why; false then.
bool openCodesPageFromSettings(CodesModel& model);

struct CodesSettingsHeaderBody {
  std::shared_ptr<CodesModel> model;
  // (title, subtitle) for the model's phase.
  static std::pair<std::string, std::string> words(const CodesModel& model);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSettingsExportRow {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSettingsTrashBody {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSettingsRemoveBody {
  std::shared_ptr<CodesModel> model;
  // The row's detail; none: the catalogue's.
  std::optional<std::string> detail = std::nullopt;
  // Off without a vault, before set-up, and while the keychain cannot answer and no
  // codes are stored on this Mac.
  static bool removeEnabled(const CodesModel& model);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
