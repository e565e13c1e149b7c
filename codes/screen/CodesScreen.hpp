#pragma once
// The codes page of the open notch: one pane at a time, picked from the codes model's
// phase and route, under the band the page asks of the shell. The page owns no data;
// every action goes back through the model. Main thread only.
//
// Where it is defined: routing, keys, band and the state panes in CodesScreen.cpp; the
// list, its rows, search and foot in CodesList.cpp; Recently deleted, delete, edit,
// duplicates, the typed key and the added code in CodesPanes.cpp; the other add panes and
// their router in CodesAddPanes.cpp; the import and export panes in CodesImportPanes.cpp.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesItemOrder.hpp"
#include "codes/CodesMath.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesSecretPasteboard.hpp"
#include "codes/parts/CodesParts.hpp"
#include "kit/Glyph.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/ShortcutBook.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CodesSyncModel;

// What the page asks of the band above it.
struct CodesPageBand {
  struct Shape {
    double width = 0, radius = 0;
    bool operator==(const Shape&) const = default;
  };
  std::optional<std::string> back, title;
  bool beat = false;
  std::function<void()> goBack;
  bool bare = false;
  std::optional<Shape> shape;
  // Everything but the action.
  bool sameLook(const CodesPageBand& o) const {
    return back == o.back && title == o.title && beat == o.beat && bare == o.bare && shape == o.shape &&
           static_cast<bool>(goBack) == static_cast<bool>(o.goBack);
  }
};

// The panel the page sits in: pinning it open and handing it the keyboard.
struct CodesPanel {
  std::function<void(bool)> pinOpen;
  std::function<void()> requestKey;
  // Whether the panel receives key events now; unset: it does.
  std::function<bool()> hasKey;
  // The notch's keys ahead of the fields, owned by a pane; answers how to give them back.
  std::function<std::function<void()>(std::function<bool(const KeyRouter::Key&)>)> ownKeys;
  // The local files of a drop on the panel, as its notch reads them.
  std::function<std::vector<std::string>(const ui::DropPayload&)> droppedFiles;
  // The codes sync screens' model, asked on each draw; unset or none: no sync section.
  std::function<std::shared_ptr<CodesSyncModel>()> sync;
  // The notch's width (points) the compact sync band wraps; unset: the default notch's.
  std::function<double()> notchWidth;
  // The shell's band: set, every band goes to the shell with the page (a bare one, a sync
  // peek's or the approved wings' or the first add steps' plate, sizes the island), and the
  // page draws neither band nor margins; unset, the page draws the least band itself.
  std::function<ui::View(ui::View page, const std::optional<CodesPageBand>& band)> shellBand;
  // The shortcuts whose codes binding the list's search field shows; none: the built-in keys.
  std::shared_ptr<ShortcutBook> book;
};

std::string codesAddStepKey(CodesModel::AddStep::Kind step);
std::string codesPaneKey(const CodesModel::Phase& phase, const CodesModel::Route& route, bool listEmpty, int listTurn);
// The band of the codes panes; none where the pane wants none. Its back holds the model weakly.
std::optional<CodesPageBand> codesScreenBand(const std::shared_ptr<CodesModel>& model);
// The codes' period ring beside a band's title, on the model's clock.
ui::View codesPeriodRing(const std::shared_ptr<CodesModel>& model);
// The band drawn as a row: the back link, the title and the beat (on the model's clock).
ui::View codesBandView(const CodesPageBand& band, const std::shared_ptr<CodesModel>& model);

// A failure's message as a statement and an optional sentence: split at the first ". ".
struct CodesFailureText {
  std::string title;
  std::optional<std::string> sentence;
  bool operator==(const CodesFailureText&) const = default;
};
CodesFailureText codesFailureText(std::string_view message);

std::string codesNoMatchLine(std::string_view query);
// "Copied", "Copied, clears in 30 s", "… 1 min", "… 2 min".
std::string codesCopiedLine(CodesSecretPasteboard::ClearAfter after);
// Whole seconds to the wait's end, at least 1.
long long codesWaitSeconds(CodesTime now, CodesTime until);
// "Copy the Acme code, 12 seconds left".
std::string codesRowLabel(const std::string& issuer, const std::optional<CodesMath::Countdown>& countdown);
std::string codesDaysLeftText(long long days);
// "1 code", "2 codes".
std::string codesCountText(long long count);

struct CodesScreen {
  std::shared_ptr<CodesModel> model;
  CodesPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

// The page with the least band drawn above it, for a shell that draws no band of its own.
struct CodesScreenPage {
  std::shared_ptr<CodesModel> model;
  CodesPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

// The centred badge, title, sentence and action row of the page's states.
struct CodesLockedBody {
  Glyph glyph = Glyph::key;
  double glyphSize = 26, glyphWeight = 1.9;
  std::string title;
  std::optional<std::string> sentence;
  std::vector<ui::View> acts;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesStateView {
  CodesFailure failure;
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesHiddenPane {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesEmptyPane {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesListPane {
  std::shared_ptr<CodesModel> model;
  bool cascades = false;
  // The shortcuts whose codes binding the search field shows; none: the built-in keys.
  std::shared_ptr<ShortcutBook> book;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesRow {
  CodesItem item;
  std::shared_ptr<CodesModel> model;
  CodesTime now;
  // Whether this row's menu is open, kept by the list so an open menu floats over the
  // rows below it; unset: the row keeps its own.
  ui::Binding<bool> menuOpen;
  // The list's time: the row follows its whole second and its ring every tick; none:
  // the row shows `now`.
  std::shared_ptr<CodesTicker> ticker;
  // Told where the more button lies on the screen; set: the list draws the open menu
  // over the whole pane, so neither the list's edge nor the foot covers it.
  std::function<void(ui::Rect)> moreAt;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesTrashPane {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};
struct CodesDeletePane {
  std::shared_ptr<CodesModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};
struct CodesDeleteAllPane {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};
struct CodesEditPane {
  std::shared_ptr<CodesModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};
struct CodesDuplicatesPane {
  std::shared_ptr<CodesModel> model;
  CodesDuplicateGroup group;
  ui::View body(ui::Ctx& ctx) const;
};
// The vault's failure notices and clock conflicts, and the likely duplicates line.
struct CodesVaultNotices {
  std::shared_ptr<CodesModel> model;
  // Whether the vault has a notice, a held change or a duplicate to show.
  static bool any(const CodesModel& model);
  ui::View body(ui::Ctx& ctx) const;
};
struct CodesTypeKeyPane {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};
struct CodesAddedPane {
  std::shared_ptr<CodesModel> model;
  std::string id;
  ui::View body(ui::Ctx& ctx) const;
};
// The first set-up, one pane per setup step of the route (the introduction for any other
// route). Defined in CodesSetupPanes.cpp.
struct CodesSetupPanes {
  std::shared_ptr<CodesModel> model;
  bool startsAtIntro = true;
  ui::View body(ui::Ctx& ctx) const;
};
// The new recovery key, once, with copy, save as a file and print, and the tick that lets
// the person go on. Its four marks live as long as the pane.
struct CodesRecoveryKeyPane {
  std::shared_ptr<CodesModel> model;
  CodesRecoveryKey key;
  ui::View body(ui::Ctx& ctx) const;
};

// The three ways to keep a recovery key: copy, save as a file, print, their glyphs in the
// links' 13-point box. Each link turns to its done look only once the codes model says the
// way worked.
struct CodesKeyActs {
  std::shared_ptr<CodesModel> model;
  CodesRecoveryKey key;
  ui::Binding<bool> copied, wroteFile, printed;
  ui::View body(ui::Ctx& ctx) const;
};

// Shared by the panes: the foot with a hint (it wraps) and the buttons at the trailing edge.
ui::View codesPaneFoot(std::optional<std::string> hint, std::vector<ui::View> actions);
// A codes pane's title line: it wraps rather than being cut.
ui::View codesPaneHeader(const std::string& title);
ui::View codesProblem(const std::shared_ptr<CodesModel>& model);
// A pane whose default action Return presses: the pane holds the focus, and the panel's
// keys are claimed while it shows.
ui::View codesReturnPresses(ui::View pane, ui::Ctx& ctx, std::function<void()> action);

}  // namespace halvo
