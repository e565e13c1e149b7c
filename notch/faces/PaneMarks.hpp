#pragma once
// The small round marks of activity wings and peeks: a finished check, a download ring
// with its arrow, a due task's tick, the recording dots, a screenshot thumbnail and a
// file's icon.
#include <optional>
#include <string>

#include "activity/ActivityPayloads.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CheckDisc {
  double size = 18;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CheckDisc&) const = default;
};

struct DownloadMark {
  std::optional<double> fraction;
  bool paused = false;
  double size = 22;
  double lineWidth = 2.4;
  double arrow = 10;
  double arrowStroke = 2.6;
  bool white = false;
  // The arrow's font weight for a stroke width.
  static int arrowWeight(double stroke);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const DownloadMark&) const = default;
};

// The check of a due tick, in a rectangle (its unit from the width alone).
ui::Path dueCheckPath(ui::Rect r);

struct DueTick {
  bool done = false;
  double size = 18;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const DueTick&) const = default;
};

struct RecordDot {
  bool paused = false;
  double size = 9;
  bool pulses = true;
  // The dot's opacity at a loop time (1.6 s a pulse, down to 0.35 and back).
  static double pulse(double seconds);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const RecordDot&) const = default;
};

// The record dot of a sibling app's running recording: full for 0.8 s, dimmed for 0.8 s,
// on the wall clock so every dot on screen blinks in step; still and full under reduce motion.
struct RecordingActivityLeading {
  static constexpr double kPeriod = 1.6;  // seconds, one blink
  static inline const ui::Color kRed{0.910, 0.325, 0.290, 1};
  double size = 12;
  // Lit at `sinceReference` seconds after 2001-01-01 UTC.
  static bool lit(double sinceReference, bool reduceMotion);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const RecordingActivityLeading&) const = default;
};


// A live activity's picture as a bitmap; none when it holds no pixels.
std::shared_ptr<const ui::ImageBitmap> bitmapOfImage(const ActivityImage& image);

struct ScreenshotThumbnail {
  std::optional<ActivityImage> image;
  double size = 22;
  bool round = false;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const ScreenshotThumbnail&) const = default;
};

class FileIcons;

// A file's icon from the icon cache (the environment's when none is given); the document
// glyph until its icon lands, for a file that has none, and without a cache.
struct FileIcon {
  std::optional<std::string> file;
  double size = 20;
  FileIcons* icons = nullptr;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const FileIcon&) const = default;
};

// A glyph drawn as a mark: a font size of 0.7 × box × the glyph's size factor, framed box
// × box, hidden from accessibility, in one colour.
ui::View glyphMark(Glyph g, double box, int weight, ui::Color ink);
// A glyph mark that fills by level (the volume's waves): the body always lit, the rest
// lit from the leading edge up to the level (0...1) over a faint copy.
ui::View levelGlyphMark(Glyph g, double level, double box, int weight, ui::Color ink);

}  // namespace halvo
