#pragma once
// What closed faces are built from: the two compact wings beside the camera housing,
// a peek's top band and body, its row of actions, a short wing word, and the staggered
// entrance of each part.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

// How the two wings enter: each by itself at its place in the order (none: shown at
// once), or the whole row as one at place 0.
struct WingPieces {
  struct Each {
    std::optional<int> left, right;
    bool operator==(const Each&) const = default;
  };
  struct Whole {
    bool operator==(const Whole&) const = default;
  };
  std::variant<Each, Whole> value = Each{};
  static WingPieces each(std::optional<int> left, std::optional<int> right) { return {Each{left, right}}; }
  static WingPieces whole() { return {Whole{}}; }
  bool isWhole() const { return std::holds_alternative<Whole>(value); }
  bool operator==(const WingPieces&) const = default;
};

// The entrance delay of a part at `order` (a negative place counts as 0).
double entranceDelay(int order, FocusIn::Change arrival);
// No order: the content unchanged; an order: the focus-in entrance at its delay.
ui::View entering(const ui::View& content, std::optional<int> order, FocusIn::Change arrival);

struct CompactWings {
  double wing = 0;
  IslandHousing housing;
  FocusIn::Change arrival = FocusIn::Change::first;
  WingPieces pieces;
  std::vector<ui::View> left;
  std::vector<ui::View> right;
  ui::View body(ui::Ctx& ctx) const;
};

struct PeekBand {
  double width = 0;
  IslandHousing housing;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::optional<int> leftPiece, rightPiece;
  std::vector<ui::View> left;
  std::vector<ui::View> right;
  // The width each side may take beside the housing.
  static double sideWidth(double width, double housingWidth);
  ui::View body(ui::Ctx& ctx) const;
};

struct PeekBody {
  double gap = 8;
  double top = 6;
  double bottom = 14;
  std::vector<ui::View> content;
  ui::View body(ui::Ctx& ctx) const;
};

struct ActionRow {
  std::vector<ui::View> content;
  ui::View body(ui::Ctx& ctx) const;
};

// A text on one line, framed to its measured width (at most 114 points).
struct WingWord {
  std::string text;
  HalvoType type;
  PaletteColor ink = Palette::ink;
  ui::Alignment alignment = ui::Alignment::leading();
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const WingWord&) const = default;
};

}  // namespace halvo
