#pragma once
// The blocks of the settings window's feedback section, each drawn over the one
// feedback model: the header and draft line, the kind tiles, the compose card with its
// picture row, the diagnostics, the send bar with its stages, the answer card, the past
// reports and the sign-in doors. They keep only view state (open rows, copied marks).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "feedback/FeedbackModel.hpp"
#include "feedback/FeedbackWords.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace quorvo {
class QuorvoSignInFlow;
}

namespace feedbackstyle {
inline ui::Color rgb(int r, int g, int b, double a = 1) { return ui::Color::rgb255(r, g, b, a); }
}  // namespace feedbackstyle

struct FeedbackStyle {
  static ui::Color rgb(int r, int g, int b, double a = 1) { return feedbackstyle::rgb(r, g, b, a); }
  static inline const ui::Color tileFill = feedbackstyle::rgb(42, 42, 45), tileFillHover = Palette::feedbackGrey47,
                                chosenFill = Palette::feedbackBlue17, hairline = Palette::feedbackWhite08,
                                iconWell = Palette::feedbackGrey58, errorInk = Palette::feedbackCoral, waitInk = Palette::feedbackAmber,
                                badInk = Palette::feedbackCoralLight, placeholderInk = Palette::feedbackSage,
                                wellFill = Palette::feedbackBlack30, wellEdge = Palette::feedbackWhite06,
                                wellInk = Palette::feedbackInk74, primary = feedbackstyle::rgb(245, 245, 247),
                                secondary = feedbackstyle::rgb(235, 235, 245, 0.64), faint = feedbackstyle::rgb(235, 235, 245, 0.38),
                                accent = feedbackstyle::rgb(10, 132, 255), orange = feedbackstyle::rgb(255, 159, 10), green = feedbackstyle::rgb(48, 209, 88),
                                red = feedbackstyle::rgb(255, 69, 58), card = feedbackstyle::rgb(42, 42, 45),
                                chosenFillGlass = Palette::feedbackBlue24,
                                chosenEdgeGlass = Palette::feedbackAzure, groundGlass = Palette::feedbackWhite06b,
                                rimGlass = Palette::feedbackWhite07, lightEdge = Palette::feedbackWhite10,
                                wellFillGlass = Palette::feedbackBlack34, thumbShade = Palette::feedbackBlack35,
                                doorHover = Palette::feedbackPaper, black = Palette::feedbackBlack;
};

// What the blocks call outside the model: the settings window at a section, the
// picture chooser, the notch capture and the area capture.
struct FeedbackActions {
  std::function<bool(const std::string& section)> openSection;  // false: no settings window yet
  std::function<void()> choosePicture;
  std::function<void()> captureNotch;
  std::function<void()> captureArea;
};

// The placeholders that mark removed personal data in machine-made texts.
std::vector<std::string> feedbackTextPlaceholders();
// [from, to) byte ranges of the placeholders in `text`, in order.
std::vector<std::pair<std::size_t, std::size_t>> feedbackPlaceholderRanges(const std::string& text);
// A subject as typed or pasted: line breaks as spaces, the first 120 characters.
std::string feedbackSubjectCleaned(std::string subject);
// Details as typed or pasted: the first 5,000 characters.
std::string feedbackDetailsCut(const std::string& details);
// "4,321 of 5,000" and whether it shows orange; none below 4,000 characters.
std::optional<std::pair<std::string, bool>> feedbackDetailsCount(const std::string& details);

struct FeedbackHeaderBlock {
  std::shared_ptr<FeedbackModel> model;
  bool operator==(const FeedbackHeaderBlock& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

// One kind's tile: glyph and title, lit when chosen, brightened under the pointer, its
// fill and edge set by the look the panel is drawn in.
struct FeedbackKindTile {
  FeedbackKind kind = FeedbackKind::bug;
  bool chosen = false;
  std::function<void()> action;
  bool operator==(const FeedbackKindTile& o) const { return kind == o.kind && chosen == o.chosen; }
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackKindTiles {
  std::shared_ptr<FeedbackModel> model;
  bool operator==(const FeedbackKindTiles& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

// The compose card. Behind it sits the picture-paste catcher: Ctrl+V (Control alone)
// attaches a picture when the window's pasteboard offers one and no text, wherever the
// focus is, and otherwise goes on to the focused field.
struct FeedbackComposeBlock {
  std::shared_ptr<FeedbackModel> model;
  FeedbackActions actions;
  bool operator==(const FeedbackComposeBlock& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackPictureRow {
  std::shared_ptr<FeedbackModel> model;
  FeedbackActions actions;
  bool operator==(const FeedbackPictureRow& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackTextWell {
  std::string text;
  double maxHeight = 236;
  bool operator==(const FeedbackTextWell&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackDiagnosticsBlock {
  std::shared_ptr<FeedbackModel> model;
  bool operator==(const FeedbackDiagnosticsBlock& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackStagesView {
  FeedbackSendStages stages;
  bool operator==(const FeedbackStagesView&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  // The line of each stage as it reads now.
  static std::string diagnosticsLine(const FeedbackSendStages& s);
  static std::string pictureLine(const FeedbackSendStages& s);
  static std::string reportLine(const FeedbackSendStages& s);
};

struct FeedbackSendBar {
  std::shared_ptr<FeedbackModel> model;
  bool operator==(const FeedbackSendBar& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackStatusChip {
  FeedbackReportRow::Status status;
  bool operator==(const FeedbackStatusChip&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static ui::Color tint(const FeedbackReportRow::Status& status);
};

struct FeedbackResultCard {
  std::shared_ptr<FeedbackModel> model;
  FeedbackActions actions;
  bool operator==(const FeedbackResultCard& o) const { return model == o.model; }
  ui::View body(ui::Ctx& ctx) const;
};

struct FeedbackReportsBlock {
  // The address the rows show: the open gate's, else the signed-in account's (maybe none).
  static std::optional<std::string> emailFor(const FeedbackGateState& gate, const std::optional<std::string>& accountEmail) {
    if (gate.kind == FeedbackGateState::Kind::open) return gate.email;
    return accountEmail;
  }
  std::shared_ptr<FeedbackModel> model;
  FeedbackActions actions;
  std::optional<std::string> email;
  bool operator==(const FeedbackReportsBlock& o) const { return model == o.model && email == o.email; }
  ui::View body(ui::Ctx& ctx) const;
};

// The card shown instead of the sending controls while no account is signed in: the
// doors, or the shared sign-in view while a sign-in started here is under way.
struct FeedbackDoorBlock {
  std::shared_ptr<FeedbackModel> model;
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow;
  FeedbackActions actions;
  std::string siteHost = "halvo.app";
  std::function<void(const std::string&)> log;
  platform::Executor* loop = nullptr;  // where a pasted sign-in code is submitted
  bool operator==(const FeedbackDoorBlock& o) const {
    return model == o.model && flow == o.flow && siteHost == o.siteHost && loop == o.loop;
  }
  ui::View body(ui::Ctx& ctx) const;
};

// One sign-in door: a capsule filling its grid cell, the leading one black on white.
struct FeedbackDoorButton {
  std::string title;
  std::optional<Glyph> glyph;
  std::optional<std::string> letter;
  bool first = false;
  std::string tooltip;
  std::function<void()> action;
  bool operator==(const FeedbackDoorButton& o) const {
    return title == o.title && glyph == o.glyph && letter == o.letter && first == o.first && tooltip == o.tooltip;
  }
  ui::View body(ui::Ctx& ctx) const;
};

// The section's keys, asked before any focused field: Ctrl+Return sends when the form can
// go. (A pasted picture is caught by the compose card, only while it shows.)
ui::View feedbackSectionKeys(ui::View content, std::shared_ptr<FeedbackModel> model);

}  // namespace halvo
