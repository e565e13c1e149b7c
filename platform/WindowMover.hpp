#pragma once
// Other programs' top-level windows, read and moved: a window's outer frame (decorations
// included) and whether its size can change, and moving it onto a new frame. Through the
// window manager when one runs, else by configuring the client directly.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"

namespace halvo::platform {

struct WindowMove {
  enum class Kind { moved, gone, failed };
  Kind kind = Kind::moved;
  std::string why;  // with `failed`
  // With `moved`: why the window keeps another size than the one asked for; empty when it
  // takes the size asked.
  std::string sizeKept;
  bool operator==(const WindowMove&) const = default;
};

class WindowMover {
 public:
  virtual ~WindowMover() = default;
  // The outer frame in program coordinates; none when the window is gone.
  virtual std::optional<Rect> frameOf(std::uint64_t window) const = 0;
  // False when its minimum and maximum sizes are one size.
  virtual bool isResizable(std::uint64_t window) const = 0;
  // Asks for the outer frame `frame` (program coordinates); a size outside the window's
  // minimum and maximum is brought to the nearer one, and the move says so.
  virtual WindowMove move(std::uint64_t window, Rect frame) = 0;
};

class MemoryWindowMover final : public WindowMover {
 public:
  struct Window {
    Rect frame;
    bool resizable = true;
    Size minimum;
    std::optional<std::string> refusal;  // every move fails with these words
  };
  std::map<std::uint64_t, Window> windows;
  std::vector<std::pair<std::uint64_t, Rect>> moves;

  std::optional<Rect> frameOf(std::uint64_t window) const override;
  bool isResizable(std::uint64_t window) const override;
  WindowMove move(std::uint64_t window, Rect frame) override;
};

}  // namespace halvo::platform
