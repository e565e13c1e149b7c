#pragma once
// The cover's colour that is both common and vivid, judged in OKLab over a 64 × 64
// sample, as a legible tint; and the wash: the cover blurred and more saturated on a
// 96 × 96 square with its deep colour. Both makers work on a serial queue of their own,
// remember the last covers (64 by pixels, 8 by image object) and answer on the loop.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/Palette.hpp"
#include "kit/style/WashScale.hpp"
#include "music/MediaSnapshot.hpp"
#include "music/MusicManager.hpp"

namespace halvo {

namespace platform {
class Executor;
class RunLoop;
class SerialQueue;
}  // namespace platform

namespace AlbumColour {
inline constexpr int kSampleSide = 64;  // pixels
// The cover stretched onto 64 × 64 pixels (nearest pixel), RGBA with premultiplied colour.
struct Sample {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Sample&) const = default;
};
struct OKLab {
  double lightness = 0, a = 0, b = 0;
  bool operator==(const OKLab&) const = default;
};
OKLab oklab(double linearRed, double linearGreen, double linearBlue);
std::optional<Sample> sample(const ui::ImageBitmap& image);
// SHA-256 of the sample's bytes as 64 lowercase hex digits.
std::string key(const Sample& s);
std::optional<PaletteColor> tint(const Sample& s);
}  // namespace AlbumColour

class AlbumTintReader {
 public:
  // The colour rule a cover's sample goes through; the app gives AlbumColour::tint.
  using Extract = std::function<std::optional<PaletteColor>(const AlbumColour::Sample&)>;
  // Covers are read on a queue over `pool`; each new cover's colour is `extract` of its sample.
  AlbumTintReader(platform::RunLoop& loop, platform::Executor& pool, int capacity, Extract extract,
                  std::function<void(const std::string&)> log);
  ~AlbumTintReader();
  // done runs on the loop, once, with the cover's tint (none: no colour or a failure).
  void read(Artwork artwork, std::function<void(std::optional<Tint>)> done);
  // Times the colour rule ran (tests).
  int extracted() const;
  // Read requests so far, each counted as it is made, whatever its answer.
  int asked() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  platform::RunLoop& loop_;
  std::unique_ptr<platform::SerialQueue> queue_;
  mutable std::mutex askedLock_;
  int asked_ = 0;
};

namespace AlbumWash {
inline constexpr int kSide = 96;  // pixels
inline constexpr double kBlurSigma = 4.05158264947245;
inline constexpr double kSaturation = 1.5;
std::shared_ptr<const ui::ImageBitmap> image(const ui::ImageBitmap& artwork);
std::optional<PaletteColor> deep(const AlbumColour::Sample& s);
std::optional<AlbumWashMade> made(const Artwork& artwork);
}  // namespace AlbumWash

class AlbumWashMaker {
 public:
  // The wash rule an image goes through; the app gives AlbumWash::made.
  using Make = std::function<std::optional<AlbumWashMade>(const Artwork&)>;
  // Washes are made on a queue over `pool`, each new image's by `make`.
  AlbumWashMaker(platform::RunLoop& loop, platform::Executor& pool, int capacity, Make make,
                 std::function<void(const std::string&)> log);
  ~AlbumWashMaker();
  void wash(Artwork artwork, std::function<void(std::optional<AlbumWashMade>)> done);
  int made() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  platform::RunLoop& loop_;
  std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace halvo
