#pragma once
// The list side of the passwords page: the page's router, the list pane with its search
// field, chips, banners, rows, Recently deleted and foot, and the welcome pane of an
// empty vault. Views only: every value comes from the passwords model and every action
// goes back to it. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Glyph.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The panel the page sits in: handing it the keyboard.
struct PasswordsPanel {
  std::function<void()> requestKey;
  // A card the page shows above its pane (the browser pairing question); none: nothing.
  std::function<ui::View()> card;
};

// "Copied", "Copied, clears in 30 s", "… 1 min", "… 2 min".
// A glyph drawn at its nominal size in a square box, hidden from accessibility: the
// passwords screens' icons.
ui::View passwordsGlyph(Glyph g, double nominal, int weight, double box);

std::string passwordsCopiedWords(CodesSecretPasteboard::ClearAfter after);
// The nothing-here or no-match sentence of the list.
std::string passwordsNoneText(PasswordsModel::Filter filter, std::string_view query);
// The search field's placeholder for a filter.
std::string passwordsPlaceholder(PasswordsModel::Filter filter);
// The second line of a row: the username with what the list knows, or the matches.
struct PasswordsRowDetail {
  std::string text;
  std::optional<std::string> note;  // drawn in its own colour after the text
  bool breached = false;
  bool operator==(const PasswordsRowDetail&) const = default;
};
PasswordsRowDetail passwordsRowDetail(const PasswordsRowItem& row, std::string_view query, bool showsChip);
// The first match of the query in a text: (byte offset, byte length), ignoring case and
// diacritics; none without a match or with an empty query.
std::optional<std::pair<std::size_t, std::size_t>> passwordsFirstMatch(std::string_view text, std::string_view query);
// "Your 1 code", "Your 3 codes".
std::string passwordsYourCodes(std::size_t count);

// The page: the list or one of a login's panes on the model's route, the waiting and
// failure views, under the band of a back link and title.
struct PasswordsScreen {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsListPane {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsSearchField {
  std::shared_ptr<PasswordsModel> model;
  PasswordsPanel panel;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsChips {
  std::shared_ptr<PasswordsModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsRow {
  PasswordsRowItem row;
  std::shared_ptr<PasswordsModel> model;
  PasswordsDate now;
  bool picked = false;
  bool asking = false;
  bool copiesCode = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The live code of a row: rolling digits, the next code in the last five seconds and
// the ring; dots and the Touch ID glyph while locked.
struct PasswordsCodeChip {
  std::shared_ptr<PasswordsModel> model;
  PasswordsRowItem row;
  PasswordsDate now;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsTrashRow {
  PasswordsTrashedSummary item;
  std::shared_ptr<PasswordsModel> model;
  bool asking = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The inline delete question of a row, with the row's still preview.
struct PasswordsAskBox {
  PasswordsRowItem::Kind kind = PasswordsRowItem::Kind::login;
  bool hasCode = false;
  bool forGood = false;
  std::function<void()> cancel, confirm;
  ui::View row;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsListFoot {
  std::shared_ptr<PasswordsModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsProblemLine {
  std::string sentence;
  std::function<void()> dismiss;
  ui::View body(ui::Ctx& ctx) const;
};

// A failure box: a sentence and one button.
struct PasswordsFailurePane {
  std::string sentence;
  std::string action;
  std::function<void()> perform;
  ui::View body(ui::Ctx& ctx) const;
};

// The locked banner: a glyph, a title, a sentence and the unlock button.
struct PasswordsBanner {
  bool lidClosed = false;
  std::function<void()> unlock;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
