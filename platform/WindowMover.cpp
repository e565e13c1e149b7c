/*
 * Simulates window moves on an in-memory table. Each request is recorded first, even one for an
 * unknown or refusing window; otherwise the frame is fitted to the window's limits and stored,
 * where later frame queries find it.
 */
#include "platform/WindowMover.hpp"

#include <algorithm>

namespace halvo::platform {

std::optional<Rect> MemoryWindowMover::frameOf(std::uint64_t window) const {
  auto it = windows.find(window);
  if (it == windows.end()) return std::nullopt;
  return it->second.frame;
}

bool MemoryWindowMover::isResizable(std::uint64_t window) const {
  auto it = windows.find(window);
  return it != windows.end() && it->second.resizable;
}

WindowMove MemoryWindowMover::move(std::uint64_t window, Rect frame) {
  moves.emplace_back(window, frame);
  auto it = windows.find(window);
  if (it == windows.end()) return {WindowMove::Kind::gone, {}, {}};
  if (it->second.refusal) return {WindowMove::Kind::failed, *it->second.refusal, {}};
  Window& w = it->second;
  const double top = frame.maxY();
  const Size asked = frame.size;
  if (!w.resizable) frame.size = w.frame.size;
  frame.size.width = std::max(frame.size.width, w.minimum.width);
  frame.size.height = std::max(frame.size.height, w.minimum.height);
  // Asked for y 100 and height 200 with a minimum height of 300, top is 300 and y becomes 0.
  frame.origin.y = top - frame.size.height;  // the top edge stays where it was asked for
  w.frame = frame;
  if (frame.size == asked) return {};
  return {WindowMove::Kind::moved, {}, w.resizable ? "the window cannot be that small" : "the window cannot be resized"};
}

}  // namespace halvo::platform
