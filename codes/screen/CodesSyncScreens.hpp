#pragma once
// The codes page's sync section: the pane the codes sync model derives, the key the page
// swaps it under, the band it asks of the shell, and the foot line of the codes list. A
// sync pane never runs sync work itself: every button hands one step to the model, which
// holds the busy flag and the problem. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesSyncScreenModel.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The sync model for every view below the codes page; none without a running sync.
inline const ui::EnvKey<std::shared_ptr<CodesSyncModel>> codesSync{"codesSync", nullptr};

// The page's swap key of a sync pane: the case's own, a request's id, a cleared failure's
// row (0 without one), and a refused typed key swapping the entry pane in anew.
std::string codesSyncSwapKey(const CodesSyncPane& pane, const std::optional<CodesSyncFailure>& problem);

// The shell's band for a pane's band; `goBack` only where the band has a back title.
std::optional<CodesPageBand> codesSyncScreenBand(const CodesSyncBand& band, double notchWidth,
                                                 std::function<void()> goBack);
// The compact band's radius around the notch.
inline constexpr double kCodesSyncCompactRadius = 17;

// The sync failure with its one fix, in coral; the "Edit" fix is never offered here.
struct CodesSyncProblemLine {
  CodesSyncFailure failure;
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSyncIntroPane {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSyncStagesPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesTurnOnProgress progress;
  ui::View body(ui::Ctx& ctx) const;
};

// The recovery key made by turning on or by a recovery, shown once; its four marks live as
// long as the pane.
struct CodesSyncKeyPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesRecoveryKey key;
  std::string title;
  std::function<void()> done;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSyncOnPane {
  std::shared_ptr<CodesSyncModel> sync;
  std::int64_t codes = 0;
  ui::View body(ui::Ctx& ctx) const;
};

// The two ways into the account's codes: another Mac's approval or the recovery key.
// `bringing` set: this Mac's own codes go in too.
struct CodesNewMacPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesAccountVault account;
  std::optional<std::int64_t> bringing;
  ui::View body(ui::Ctx& ctx) const;
};

// This Mac waiting for another's approval, with the four words once revealed.
struct CodesWaitPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesEnrollment enrollment;
  ui::View body(ui::Ctx& ctx) const;
};

// The comparison words, two to a row.
struct CodesPairWords {
  std::vector<std::string> words;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesRecoveryStagesPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesRecoveryProgress progress;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesRecoveryWhyPane {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

// Seven four-character boxes over an all but invisible field that still takes the keyboard
// and pastes. The typed text is the model's and never logged.
struct CodesKeyEntry {
  ui::Binding<std::string> text;
  bool bad = false;
  std::function<void()> submit;
  static constexpr double fieldOpacity = 0.011;
  static constexpr double smallestScale = 0.6;  // of the box's type, before a long group truncates
  // The box the next character goes into: 0 to 6.
  static int active(std::string_view typed);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesRecoveryEntryPane {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

// Another Mac asking to join, on the Mac that approves it.
struct CodesRequestPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesApprovalRequest request;
  // How often the request's age is read again while it shows, in seconds.
  static constexpr double kAgeEvery = 15;
  // "just now" under a minute (or ahead of this clock), else whole minutes and " min ago".
  static std::string age(CodesSyncDate requestedAt, CodesSyncDate now);
  ui::View body(ui::Ctx& ctx) const;
};

// The compact band right after an approval.
struct CodesApprovedWings {
  std::string name;
  ui::View body(ui::Ctx& ctx) const;
};

// A failure that hid or cleared this Mac's copy, with its fixes.
struct CodesClearedPane {
  std::shared_ptr<CodesSyncModel> sync;
  CodesSyncFailure failure;
  ui::View body(ui::Ctx& ctx) const;
};

// This Mac's saved codes cannot be read: the recovery key or another Mac brings them back.
struct CodesUnreadablePane {
  std::shared_ptr<CodesSyncModel> sync;
  std::optional<std::string> from;
  ui::View body(ui::Ctx& ctx) const;
};

// The codes sync set aside, each to add back or discard.
struct CodesSetAsidePane {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesResetAskPane {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesResetSentPane {
  std::shared_ptr<CodesSyncModel> sync;
  std::string masked;
  ui::View body(ui::Ctx& ctx) const;
};

// Exactly one pane view for the derived pane.
struct CodesSyncPaneView {
  CodesSyncPane pane;
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

// The list's foot row for a sync line, with the list's own controls at the right.
struct CodesSyncFoot {
  CodesSyncLine line;
  std::shared_ptr<CodesSyncModel> sync;
  ui::View right;
  // The glyph's box: 13 points for the lock, 14 for every other glyph.
  static double glyphBox(Glyph glyph) { return glyph == Glyph::lock ? 13 : 14; }
  ui::View body(ui::Ctx& ctx) const;
};

// The sync's banners over the codes list: codes that just arrived, then the failure with its
// fixes. An arrival is announced once: its banner leaving forgets it.
struct CodesSyncBanners {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

// "Synced on 2 Macs, end-to-end encrypted" while sync is on; the fallback otherwise.
struct CodesSyncHeaderLine {
  std::string fallback;
  std::shared_ptr<CodesSyncModel> sync;
  static std::string text(const std::string& fallback, const CodesSyncModel* sync);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
