#pragma once
// The small views a question card is drawn from: the banner above the steps, the progress
// dots, an option's row with its key box and pick mark, the "Something else" row with its
// field, and a review row. They hold no answer state: the card rebuilds them and hands in
// every action. The pick mark is a ring, or once picked the shape filled in the agent's
// colour that pops in while a white tick draws itself.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

// Draws the pick tick from its first point to its last when first shown.
struct DrawnTick {
  static constexpr double lineWidth = 26.0 / 15;  // points
  bool operator==(const DrawnTick&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// Grows its content from 0.55 to full size when first shown.
struct PopIn {
  static constexpr double startScale = 0.55;
  bool operator==(const PopIn&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// A check box (multiple choice) or a radio mark (single choice), 20 × 20.
struct PickMark {
  bool multiSelect = false;
  ui::Color tint;
  bool isPicked = false;
  bool operator==(const PickMark&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A notice above the steps with one button, in amber.
struct CardBanner {
  std::string sentence;
  Glyph glyph = Glyph::warning;
  std::string action;
  std::function<void()> perform;
  ui::View body(ui::Ctx& ctx) const;
};

// One capsule per question (the current one long and white), then the review capsule.
struct StepDots {
  int count = 0, current = 0;
  Tint tint;
  std::set<int> answered;
  static std::string accessibilityText(int count, int current);
  ui::View body(ui::Ctx& ctx) const;
};

// The box at a row's start with the option's key; filled with the tint once picked.
struct KeyBox {
  Tint tint;
  bool isPicked = false;
  std::optional<PaletteColor> ink;
  ui::View content;
  ui::View body(ui::Ctx& ctx) const;
};

struct OptionRow {
  int number = 1;  // shown, and the digit that picks it
  std::string label, detail;
  bool multiSelect = false;
  Tint tint;
  bool isPicked = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// "Something else": a row that opens into a field for a typed answer.
struct OtherRow {
  Tint tint;
  bool isTyping = false, isPicked = false;
  std::string typed;  // the kept typed answer
  std::optional<ui::Binding<bool>> focus;
  std::function<void()> onOpen;
  std::function<void(const std::string&)> onType;
  std::function<void()> onSubmit, onEscape;
  static constexpr const char* placeholder = "Type your answer, then press Return";
  ui::View body(ui::Ctx& ctx) const;
};

// One answered question on the review step, with "Change".
struct ReviewRow {
  std::string header;
  Tint tint;
  std::string answer;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
