#pragma once
// The small views the Drop screens are built from: a friend's or group's face (which
// takes files let go on it), the add tile beside a row of faces, a file's thumbnail and
// the mark on its corner. They keep only hover flags and call what their owner gives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/model/DropHue.hpp"
#include "drop/model/DropRecords.hpp"
#include "kit/Glyph.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace ui {
struct ImageBitmap;
}

// The corner radii of a face's disc and of the two rings around it (points): the dashed
// ring of a pending face lies 3 points out, the hot ring 5.
struct DropFaceRadii {
  double disc = 0;
  double dashed = 0;
  double hot = 0;
  bool operator==(const DropFaceRadii&) const = default;
};
DropFaceRadii dropFaceRadii(double size, bool isGroup);

// The side of the add tile's glyph box: 0.4 of the tile, to the nearest whole point.
double dropAddGlyphBox(double size);

struct DropFace {
  DropHue hue = DropHue::blue;
  std::string name;
  bool isGroup = false;
  double size = 48;
  double nameSize = 11;
  bool nameWhite = false;
  bool pending = false;  // waits to be accepted: faded disc, dashed ring, dim name
  std::optional<Glyph> badge;
  std::string label;
  std::function<void()> action;
  // Present: files let go on the face are handed over as local paths; absent: refused.
  std::function<void(std::vector<std::string>)> takes;
  // Starts hot, as if a drag were over it (how the drawing of that state is checked).
  bool startsHot = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropAddFace {
  double size = 48;
  double nameSize = 11;
  std::string title = "Add";
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// A file's square picture: its decoded preview, else the icon of its type, fitted.
struct DropThumb {
  DropFile file;
  std::shared_ptr<const ui::ImageBitmap> preview;
  double size = 34;
  ui::View body(ui::Ctx& ctx) const;
};

// Who sent a file (their face), or that it went out, or that it is a link.
struct DropThumbBadge {
  struct Mark {
    enum class Case { from, out, link };
    Case kind = Case::out;
    DropHue hue = DropHue::blue;
    std::string name;
    static Mark from(DropHue h, std::string n) { return {Case::from, h, std::move(n)}; }
    static Mark out() { return {Case::out, {}, {}}; }
    static Mark link() { return {Case::link, {}, {}}; }
    bool operator==(const Mark&) const = default;
  };
  Mark mark;
  double size = 14;
  bool operator==(const DropThumbBadge&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The width of each side of a pane's header band beside a notch (points): a notch width
// that is not finite counts as 200, a negative one as 0.
double dropBandSideWidth(double width, double notchWidth);

// A Drop pane's header band: its two sides sit beside the camera notch, never under it.
struct DropPaneBand {
  double width = 480;
  double notchWidth = 200;
  std::vector<ui::View> left, right;
  ui::View body(ui::Ctx& ctx) const;
};

// The paths of the local files a drag carries (a web link or another host's file is none).
std::vector<std::string> dropPayloadFiles(const ui::DropPayload& payload);

}  // namespace halvo
