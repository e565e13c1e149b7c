#pragma once
// What the add-code panes share: the seed a hosting screen starts the flow with, the
// band that heads the panes, the sentence of links to the other ways, the keyboard claim
// of the notch panel and the one text field of the panes. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesModel.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The starting values of the add flow; the panes copy them and never write them back.
struct CodesSeed {
  std::string link;
  CodesManualEntry key;
  bool operator==(const CodesSeed&) const = default;
};
inline const ui::EnvKey<CodesSeed> codesSeed{"codesSeed", CodesSeed{}};

// Whether the panel holding a pane receives keys, and how it claims them. Nobody set:
// it has them, so fields outside a panel that manages its keyboard never claim.
struct CodesKeyboard {
  std::function<bool()> hasIt = [] { return true; };
  std::function<void()> take = [] {};
  bool operator==(const CodesKeyboard&) const { return true; }
};
inline const ui::EnvKey<CodesKeyboard> codesKeyboard{"codesKeyboard", CodesKeyboard{}};

// The local files of a drop, in order, as the hosting notch reads the drop's URL list;
// unset: the drop's file URLs as given.
struct CodesDropFiles {
  std::function<std::vector<std::string>(const ui::DropPayload&)> read;
  bool operator==(const CodesDropFiles&) const { return true; }
};
inline const ui::EnvKey<CodesDropFiles> codesDropFiles{"codesDropFiles", CodesDropFiles{}};

// The panel's keys ahead of the panes' fields: a pane that answers Return without a
// field owns them while it shows; `own` answers how to give back that one ownership (a
// pane leaving as the next one arrives gives back nothing of its successor's). Unset:
// nobody routes keys that way.
struct CodesPanelKeys {
  std::function<std::function<void()>(std::function<bool(const KeyRouter::Key&)>)> own;
  bool operator==(const CodesPanelKeys&) const { return true; }
};
inline const ui::EnvKey<CodesPanelKeys> codesPanelKeys{"codesPanelKeys", CodesPanelKeys{}};

// A labelled input of the panes.
struct CodesField {
  std::string label;
  ui::View field;
  ui::View body(ui::Ctx& ctx) const;
};

// On a gain of focus while the panel lacks the keyboard: claims it and asks for the focus
// again on a later turn; the focus that request brings only clears the marker.
// Runs `work` on a later turn of the main loop (at once when there is no main loop).
void queueOnMain(const std::function<void()>& work);
void fireOnceWhenReady(bool ready, const ui::Binding<bool>& marker, const std::function<void()>& later,
                       const std::function<bool()>& veto, const std::function<void()>& action);

// A band of the add panes: `left` and `right` rows, 37 points tall.
struct CodesPeekBand {
  std::vector<ui::View> left, right;
  ui::View body(ui::Ctx& ctx) const;
};
// The band's left of the scan and pick panes: the viewfinder and "Add a code".
std::vector<ui::View> codesAddBandLeft();

// "Or use an image, paste a setup link, …": every phrase a link to another way.
struct CodesOtherWays {
  enum class Way { window, image, paste, key, import };
  std::shared_ptr<CodesModel> model;
  bool picks = false;

  static std::string name(Way way);
  // "halvo-codes-way:" + the way's name.
  static std::string url(Way way);
  // The ways the sentence offers, in order.
  static std::vector<Way> offered(bool picks);
  // The sentence as plain text, phrases joined with no-break spaces inside.
  static std::string sentence(bool picks);
  // Acts on one of the five ways' links and answers true; any other link is discarded.
  static bool open(const std::shared_ptr<CodesModel>& model, const std::string& url);
  ui::View body(ui::Ctx& ctx) const;
};

// A one-line monospaced entry that soft-wraps a long key; line breaks never get in,
// Return is swallowed, Tab moves on. A text the owner sets puts the caret at its end.
struct CodesMonoText {
  ui::Binding<std::string> text;
  bool focusFirst = false;
  CodesKeyboard keyboard;
  std::function<void(bool)> onFocus;
  static constexpr double lineHeight = 18.125;  // points: 12.5 × 1.45
  static constexpr double idealWidth = 300;     // points, when no width is offered
  // The offered width (at least 1) and the text's height there, rounded up to a half point
  // and never under one line. An empty entry has no lines of its own: one line high.
  struct Measure {
    bool empty = false;
    ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
    void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  };
  // Without carriage returns and line feeds.
  static std::string withoutBreaks(const std::string& text);
  ui::View body(ui::Ctx& ctx) const;
};

// The one text field of the codes panes, plain, secure or monospaced.
struct CodesInput {
  std::string placeholder;
  ui::Binding<std::string> text;
  bool mono = false;
  bool bad = false;
  bool secure = false;
  bool focusFirst = false;
  // The ring: red at 75 % when bad, white at 35 % while focused, none otherwise.
  static std::optional<PaletteColor> ring(bool bad, bool focused);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
