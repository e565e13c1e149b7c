#pragma once
// Every QR code in one still image, as texts in reading order without repeats. It does
// not interpret the texts; the import decides which are code links.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Result.hpp"

namespace halvo {

// An 8-bit grey image, one byte per pixel, rows top to bottom.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  // From 32-bit pixels with the colour in the low 24 bits (X11 captures, cairo ARGB32).
  static GrayImage fromRGB32(const std::uint32_t* pixels, int width, int height, int strideBytes);
};

namespace CodesQRDecoder {

struct Failure {
  enum class Kind { visionFailed, noneFound };
  Kind kind = Kind::noneFound;
  std::string what;  // for visionFailed: the failing step
  bool operator==(const Failure&) const = default;
};

// One QR code found: the centre of its bounding box in normalised image coordinates
// (0 to 1, origin at the lower left, so a larger y is higher up) and its text, if any.
struct Observation {
  double x = 0;
  double y = 0;
  std::optional<std::string> text;
};

inline constexpr double rowTolerance = 0.05;
inline constexpr std::size_t maxTextBytes = 4096;

platform::Result<std::vector<std::string>, Failure> decode(const GrayImage& image);

// One QR code as the detector found it: its text, if any, and its box in image pixels.
struct Located {
  std::optional<std::string> text;
  std::optional<platform::Rect> box;
};
// Every QR code of the image in the detector's order (empty when none); no text checks.
platform::Result<std::vector<Located>, Failure> locate(const GrayImage& image);
Observation observation(const Located& located, const GrayImage& image);
// The indices of the observations in reading order.
std::vector<std::size_t> readingOrder(const std::vector<Observation>& observations);

// Reading order: rows from the top (codes whose centres lie within 5 % of the image
// height of the row's top code share its row), left to right within a row, the
// detector's order where nothing else decides. Then texts without repeats, dropping
// missing and over-long ones.
platform::Result<std::vector<std::string>, Failure> arrange(std::vector<Observation> observations);

}  // namespace CodesQRDecoder

}  // namespace halvo
