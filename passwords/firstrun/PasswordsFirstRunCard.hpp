#pragma once
// The passwords first run's card on the open notch: the shared chrome (the mark and the
// step counter) around the card of the model's step, hello, sync, browsers, Apple's
// AutoFill and Ready, all built from one small family of pieces. The cards keep no state;
// every button calls one operation of the model. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/firstrun/PasswordsFirstRun.hpp"
#include "ui/Views.hpp"

namespace halvo {

// A row of the browsers and Apple AutoFill steps: the browser's name, its state in one
// sentence, a badge and the control that turns it on.
struct PasswordsBrowserRow {
  enum class Status { on, waiting, ready, notInstalled };
  enum class Act {
    openSafariSettings, openChromeAgain, addToChrome, openChrome, openAccessibility, openAppleAutoFill,
    openAppleAutoFillAgain, retryAppleAutoFill
  };
  std::string title, detail;
  std::optional<Status> status;
  std::optional<Act> act;
  bool operator==(const PasswordsBrowserRow&) const = default;

  static PasswordsBrowserRow safari(const PasswordsBrowsersStatus::Safari& state);
  static PasswordsBrowserRow chrome(const PasswordsBrowsersStatus::Chrome& state);
  static PasswordsBrowserRow otherBrowsers(bool typingAllowed);
  static PasswordsBrowserRow appleAutoFill(const std::optional<PasswordsAppleAutoFillOpen>& opened);
  static std::string label(Act act);
  static std::string label(Status status);
};

// The texts of the step cards by the facts.
struct PasswordsFirstRunTitles {
  std::string title, lede;
  static PasswordsFirstRunTitles hello(std::int64_t codes);
  static PasswordsFirstRunTitles sync(PasswordsFirstRunSync::Case kind);
  static PasswordsFirstRunTitles browsers(bool withSafari, bool withChrome);
  static std::string syncHint(PasswordsFirstRunSync::Case kind);
  // A device's line on the sync card: when it was approved, day and short month (en_GB).
  static std::string deviceDetail(const std::optional<PasswordsDate>& approvedOn);
};

// --- the pieces every step card is built from --------------------------------------------

// The product mark: the notch's silhouette and the word "Halvo".
struct PasswordsHalvoMark {
  ui::View body(ui::Ctx& ctx) const;
};

// The card: the header (mark and progress) over the step's blocks, 480 pt wide.
struct PasswordsHello {
  std::optional<std::string> progress;
  std::vector<ui::View> content;
  ui::View body(ui::Ctx& ctx) const;
};

// Headline and lede: two blocks of the card's column, each with its own entrance.
struct PasswordsHelloTitle {
  std::string title, lede;
  std::vector<ui::View> blocks(ui::Ctx& ctx) const;
};

// A full-width rounded panel around its content.
struct PasswordsHelloBox {
  ui::EdgeInsets padding;
  ui::View content;
  ui::View body(ui::Ctx& ctx) const;
};

// A glyph in a 28 pt square, then the title over the detail.
struct PasswordsKeepRow {
  Glyph glyph;
  std::string title, detail;
  ui::View body(ui::Ctx& ctx) const;
};

// A 24 pt rounded square with the notch mark, a glyph or nothing.
struct PasswordsRowSquare {
  std::optional<Glyph> glyph;
  PaletteColor fill;
  bool notch = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The bottom row: its left content, a gap, the buttons.
struct PasswordsHelloFoot {
  ui::View left;
  std::vector<ui::View> acts;
  ui::View body(ui::Ctx& ctx) const;
};

// One quiet line.
struct PasswordsHint {
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

// A browser's row: its square, the title over the detail, the badge and the control.
struct PasswordsBrowserRowView {
  std::shared_ptr<PasswordsFirstRunModel> model;
  PasswordsBrowserRow row;
  PasswordsRowSquare square;
  ui::View body(ui::Ctx& ctx) const;
};

// --- the step cards: the blocks under the header -------------------------------------------

struct PasswordsFirstCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  std::vector<ui::View> blocks(ui::Ctx& ctx) const;
};

struct PasswordsFirstSyncCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  std::vector<ui::View> blocks(ui::Ctx& ctx) const;
};

struct PasswordsFirstBrowsersCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  // The rows the card shows, top to bottom, with their squares.
  static std::vector<std::pair<PasswordsBrowserRow, PasswordsRowSquare>> rows(const PasswordsFirstRunModel& model);
  std::vector<ui::View> blocks(ui::Ctx& ctx) const;
};

struct PasswordsFirstAppleAutoFillCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  std::vector<ui::View> blocks(ui::Ctx& ctx) const;
};

struct PasswordsFirstDoneCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  std::vector<ui::View> blocks(ui::Ctx& ctx) const;
};

// The whole first run on the notch: the current step's card in the chrome, one view
// identity per step, marking the run shown when it comes on screen.
struct PasswordsFirstRunCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
