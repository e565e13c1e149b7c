/*
 * Two background services turn a cover into something the page can paint. The tint path shrinks
 * the cover to a small sample, hashes it, groups its pixels by hue in OKLab and turns the winning
 * colour into a legible tint; the wash path crops, blurs and saturates the cover and takes a dark,
 * strong colour from the same kind of sample. Each service keeps its memory of answers in a State
 * that only its serial queue's jobs change, so the lists need no lock. The counters are read from
 * outside and are therefore atomic or locked. Answers are posted back to the loop.
 */
#include "music/AlbumColour.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/CannotHappen.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/crypto/Hash.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace AlbumColour {
namespace {
// Each bin covers 10 degrees of hue, 36 × 10 = 360. The division by 10 in tint relies on this, so
// the two must change together.
constexpr int kBins = 36;
constexpr double kMinChroma = 0.04, kMinShare = 0.04, kKept = 0.25;

// Takes an sRGB channel to linear light. The first test also catches a channel a little above 1,
// which a premultiplied byte divided by its alpha can give.
double linear(double c) {
  if (c >= 1) return 1;
  if (c <= 0.04045) return c / 12.92;
  return std::pow((c + 0.055) / 1.055, 2.4);
}
// The inverse of linear. Values that are not finite become 0 before the clamp, since clamping
// leaves a NaN as it is.
double encode(double x) {
  if (!std::isfinite(x)) x = 0;
  x = std::clamp(x, 0.0, 1.0);
  double v = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  if (!std::isfinite(v)) v = 0;
  return std::clamp(v, 0.0, 1.0);
}
struct Pixel {
  double r, g, b;
  OKLab lab;
  double vividness;
};
double chroma(const OKLab& l) { return std::sqrt(l.a * l.a + l.b * l.b); }

// Averages the most vivid quarter of the pixels in linear light, weighted by chroma, so that
// duller pixels of the same hue do not grey the result. The count rounds up and is at least one:
// 10 pixels give 3. None comes back when there are no pixels or no weight to divide by.
std::optional<PaletteColor> blend(std::vector<Pixel> pixels) {
  if (pixels.empty()) return std::nullopt;
  std::stable_sort(pixels.begin(), pixels.end(), [](const Pixel& x, const Pixel& y) { return x.vividness > y.vividness; });
  const auto n = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(double(pixels.size()) * kKept)));
  double r = 0, g = 0, b = 0, w = 0;
  for (std::size_t i = 0; i < n && i < pixels.size(); ++i) {
    const double weight = chroma(pixels[i].lab);
    r += weight * pixels[i].r;
    g += weight * pixels[i].g;
    b += weight * pixels[i].b;
    w += weight;
  }
  if (!(w > 0)) return std::nullopt;
  return PaletteColor{encode(r / w), encode(g / w), encode(b / w), 1};
}
}  // namespace

OKLab oklab(double r, double g, double b) {
  const double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
  const double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
  const double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
  const double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
  return {0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
          1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
          0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_};
}

// Picks source pixels by integer scaling: for a 640 pixel width, column 63 reads 63 × 640 / 64 =
// 630. Covers smaller than the sample repeat pixels. An empty size, or a pixel buffer shorter than
// width times height, gives none before anything is indexed.
std::optional<Sample> sample(const ui::ImageBitmap& image) {
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return std::nullopt;
  Sample s;
  s.bytes.resize(kSampleSide * kSampleSide * 4);
  for (int y = 0; y < kSampleSide; ++y)
    for (int x = 0; x < kSampleSide; ++x) {
      const int sx = std::min(image.width - 1, x * image.width / kSampleSide);
      const int sy = std::min(image.height - 1, y * image.height / kSampleSide);
      const std::uint32_t p = image.pixels[static_cast<std::size_t>(sy) * image.width + sx];
      auto* out = &s.bytes[(static_cast<std::size_t>(y) * kSampleSide + x) * 4];
      // Cairo's premultiplied ARGB32 into premultiplied RGBA bytes.
      out[0] = (p >> 16) & 0xFF;
      out[1] = (p >> 8) & 0xFF;
      out[2] = p & 0xFF;
      out[3] = (p >> 24) & 0xFF;
    }
  return s;
}

// Depends on the sample alone, so the same cover decoded twice into separate objects finds one
// remembered answer.
std::string key(const Sample& s) {
  const auto digest = platform::sha256(s.bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Scores 36 overlapping hue windows and returns the best blend, in encoded sRGB. A cover with no
// opaque pixel, or with no hue common enough, has no tint.
std::optional<PaletteColor> tint(const Sample& s) {
  if (s.bytes.size() < 4) return std::nullopt;
  std::vector<std::vector<Pixel>> bins(kBins);
  std::size_t opaque = 0;
  for (std::size_t i = 0; i + 4 <= s.bytes.size(); i += 4) {
    const double A = s.bytes[i + 3];
    // Pixels less than about half opaque count neither as colour nor towards the total that shares
    // are measured against.
    if (A < 128) continue;
    ++opaque;
    // Dividing the premultiplied byte by alpha gives the plain channel: 64 at alpha 128 is 0.5.
    // The alpha test above rules out a zero divisor.
    const double r = linear(s.bytes[i] / A), g = linear(s.bytes[i + 1] / A), b = linear(s.bytes[i + 2] / A);
    const auto lab = oklab(r, g, b);
    const double c = chroma(lab);
    // Near-grey pixels have no dependable hue, so they enter no bin, yet they were counted as
    // opaque and so lower every window's share.
    if (c < kMinChroma) continue;
    double hue = std::atan2(lab.b, lab.a) * 180 / M_PI;
    if (hue < 0) hue += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which would be bin 36; the clamp
    // keeps it in bin 35.
    const int bin = std::clamp(static_cast<int>(hue / 10), 0, kBins - 1);
    bins[bin].push_back({r, g, b, lab, lab.lightness * c});
  }
  if (opaque == 0) return std::nullopt;
  std::optional<PaletteColor> best;
  double bestScore = 0;
  for (int i = 0; i < kBins; ++i) {
    std::vector<Pixel> window;
    // Joins a bin with both neighbours, wrapping round the circle: window 0 reads bins 35, 0 and
    // 1. A hue that straddles a bin edge is thus not split into two weak halves.
    for (int k : {(i + kBins - 1) % kBins, i, (i + 1) % kBins}) window.insert(window.end(), bins[k].begin(), bins[k].end());
    const double share = double(window.size()) / double(opaque);
    // With all 4096 sample pixels opaque, a window needs 164 of them: 163 / 4096 is just under
    // 0.04.
    if (share < kMinShare) continue;
    auto candidate = blend(std::move(window));
    if (!candidate) continue;
    // The square root softens the pull of sheer area. A share of 0.64 with chroma 0.10 scores 0.08
    // and loses to a share of 0.16 with chroma 0.25, which scores 0.10. On a tie the earlier
    // window stays.
    const double score = std::sqrt(share) * chroma(oklab(linear(candidate->r), linear(candidate->g), linear(candidate->b)));
    if (!best || score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}
}  // namespace AlbumColour

// Held by shared pointer and captured by each job, so a job never has to reach through the reader
// itself. known and recency hold the same keys, each once, with the least recently used at the
// front.
struct AlbumTintReader::State {
  int capacity = 1;
  Extract extract;
  std::function<void(const std::string&)> log;
  std::map<std::string, std::optional<Tint>> known;
  std::list<std::string> recency;
  std::atomic<int> extracted{0};

  // Runs on the queue only. The two failures above the key are logged and not remembered; a cover
  // that was sampled but has no colour is remembered as none, so the rule does not run again for
  // it.
  std::optional<Tint> lookup(const Artwork& art) {
    if (!art || art->width <= 0 || art->height <= 0) {
      log("Halvo music: reading the album's colour failed (the artwork has no bitmap to read, " +
          std::to_string(art ? std::max(0, art->width) : 0) + "x" + std::to_string(art ? std::max(0, art->height) : 0) +
          " pt); the music stays white");
      return std::nullopt;
    }
    auto s = AlbumColour::sample(*art);
    if (!s) {
      log("Halvo music: reading the album's colour failed (a " + std::to_string(art->width) + "x" +
          std::to_string(art->height) + " cover could not be drawn into an sRGB bitmap); the music stays white");
      return std::nullopt;
    }
    const auto k = AlbumColour::key(*s);
    if (auto it = known.find(k); it != known.end()) {
      recency.remove(k);
      recency.push_back(k);
      return it->second;
    }
    ++extracted;
    std::optional<Tint> t;
    if (auto c = extract(*s)) {
      PaletteColor source{std::clamp(c->r, 0.0, 1.0), std::clamp(c->g, 0.0, 1.0), std::clamp(c->b, 0.0, 1.0), 1};
      t = Tint{source, Palette::legibleTint(source)};
    }
    known[k] = t;
    recency.push_back(k);
    // With capacity 2, reading A, B, A, C leaves A and C: the second A moved behind B, so B is at
    // the front when C arrives.
    while (static_cast<int>(recency.size()) > capacity) {
      known.erase(recency.front());
      recency.pop_front();
    }
    return t;
  }
};

AlbumTintReader::AlbumTintReader(platform::RunLoop& loop, platform::Executor& pool, int capacity, Extract extract,
                                 std::function<void(const std::string&)> log)
    : state_(std::make_shared<State>()), loop_(loop), queue_(std::make_unique<platform::SerialQueue>("halvo.album-colour", pool)) {
  if (!extract) platform::cannotHappen("the album-colour reader was given no colour rule");
  state_->capacity = std::max(1, capacity);
  state_->extract = std::move(extract);
  // Putting an empty function in place of a missing log lets lookup call it without a test.
  state_->log = log ? std::move(log) : [](const std::string&) {};
}

AlbumTintReader::~AlbumTintReader() { queue_.reset(); }

// The job captures the state and a plain pointer to the loop, not the reader. The loop must
// therefore outlive every job that was posted.
void AlbumTintReader::read(Artwork artwork, std::function<void(std::optional<Tint>)> done) {
  {
    std::lock_guard held(askedLock_);
    ++asked_;
  }
  auto state = state_;
  auto* loop = &loop_;
  queue_->post([state, loop, artwork = std::move(artwork), done = std::move(done)]() mutable {
    auto t = state->lookup(artwork);
    loop->post([done = std::move(done), t] { done(t); });
  });
}

int AlbumTintReader::extracted() const { return state_->extracted.load(); }

int AlbumTintReader::asked() const {
  std::lock_guard held(askedLock_);
  return asked_;
}

namespace AlbumWash {
namespace {
// A Gaussian of the given sigma, out to three sigmas, in two passes; the edge repeats.
void gaussianBlur(std::vector<double>& ch, int side, double sigma) {
  // For the wash's sigma, 3 × 4.05 rounds up to 13, so the kernel has 27 weights.
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
  double total = 0;
  for (int k = -reach; k <= reach; ++k) total += kernel[k + reach] = std::exp(-(k * k) / (2 * sigma * sigma));
  // Weights that add up to 1 keep a flat area at its own brightness.
  for (auto& v : kernel) v /= total;
  std::vector<double> tmp(ch.size());
  // The first pass runs down the columns and the second along the rows. The swap hands the first
  // result to the second pass and leaves the final one in ch. Two passes cost 27 + 27 products a
  // pixel where a square kernel would cost 729.
  for (int horizontal = 0; horizontal < 2; ++horizontal) {
    for (int line = 0; line < side; ++line)
      for (int i = 0; i < side; ++i) {
        double sum = 0;
        for (int k = -reach; k <= reach; ++k) {
          const int j = std::clamp(i + k, 0, side - 1);
          sum += kernel[k + reach] * (horizontal ? ch[line * side + j] : ch[j * side + line]);
        }
        (horizontal ? tmp[line * side + i] : tmp[i * side + line]) = sum;
      }
    ch.swap(tmp);
  }
}
}  // namespace

// Crops the centre square, scales it by nearest pixel, blurs each channel apart and then raises
// the saturation. The work is done on encoded values, not linear light, and the result is fully
// opaque.
std::shared_ptr<const ui::ImageBitmap> image(const ui::ImageBitmap& art) {
  if (art.width <= 0 || art.height <= 0) return nullptr;
  const int side = std::min(art.width, art.height);
  // A 300 × 200 cover keeps the 200 columns from 50 on and loses 50 at each side.
  const int x0 = (art.width - side) / 2, y0 = (art.height - side) / 2;
  std::vector<double> r(kSide * kSide), g(r.size()), b(r.size());
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int sx = x0 + std::min(side - 1, x * side / kSide), sy = y0 + std::min(side - 1, y * side / kSide);
      const std::uint32_t p = art.pixels[static_cast<std::size_t>(sy) * art.width + sx];
      const double a = ((p >> 24) & 0xFF) / 255.0;
      // Undoes the premultiplying so that soft edges do not darken; a fully transparent pixel has
      // no colour to recover and becomes black.
      const auto un = [a](std::uint32_t c) { return a > 0 ? (c & 0xFF) / 255.0 / a : 0.0; };
      r[y * kSide + x] = un(p >> 16);
      g[y * kSide + x] = un(p >> 8);
      b[y * kSide + x] = un(p);
    }
  gaussianBlur(r, kSide, kBlurSigma);
  gaussianBlur(g, kSide, kBlurSigma);
  gaussianBlur(b, kSide, kBlurSigma);
  auto out = std::make_shared<ui::ImageBitmap>();
  out->width = out->height = kSide;
  out->pixels.resize(static_cast<std::size_t>(kSide) * kSide);
  for (std::size_t i = 0; i < out->pixels.size(); ++i) {
    // The three weights add up to 1, so a grey pixel equals its own luminance and stays grey.
    // Otherwise each channel moves half as far again from it: 0.8 against a luminance of 0.6
    // becomes 0.9.
    const double lum = 0.2125 * r[i] + 0.7154 * g[i] + 0.0721 * b[i];
    auto sat = [lum](double c) {
      return static_cast<std::uint32_t>(std::lround(std::clamp(lum + (c - lum) * kSaturation, 0.0, 1.0) * 255));
    };
    out->pixels[i] = 0xFF000000u | (sat(r[i]) << 16) | (sat(g[i]) << 8) | sat(b[i]);
  }
  return out;
}

// Averages the most saturated quarter of the nearly opaque, darkish pixels. Channels stay in
// encoded sRGB here, unlike in tint.
std::optional<PaletteColor> deep(const AlbumColour::Sample& s) {
  struct Rec {
    double sat, r, g, b;
  };
  std::vector<Rec> recs;
  for (std::size_t i = 0; i + 4 <= s.bytes.size(); i += 4) {
    const double A = s.bytes[i + 3];
    if (A < 250) continue;
    const double r = s.bytes[i] / A, g = s.bytes[i + 1] / A, b = s.bytes[i + 2] / A;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // The lower bound also keeps the division below away from zero.
    if (mx < 0.12 || mx > 0.65) continue;
    const double sat = (mx - mn) / mx;
    // A pixel of 0.5, 0.2, 0.1 has saturation 0.8 and is kept; 0.5, 0.4, 0.4 has 0.2 and is
    // dropped.
    if (sat < 0.3) continue;
    recs.push_back({sat, r, g, b});
  }
  if (recs.empty()) return std::nullopt;
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& x, const Rec& y) { return x.sat > y.sat; });
  // Rounds down but never to zero: 10 pixels average 2, and 4 or fewer average 1.
  const std::size_t n = recs.size() > 4 ? recs.size() / 4 : 1;
  double r = 0, g = 0, b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    r += recs[i].r;
    g += recs[i].g;
    b += recs[i].b;
  }
  auto mean = [n](double v) {
    v /= double(n);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  };
  return PaletteColor{mean(r), mean(g), mean(b), 1};
}

// Only a missing picture makes the whole wash fail; a cover without a deep colour still gets its
// picture, with that colour left empty.
std::optional<AlbumWashMade> made(const Artwork& art) {
  if (!art) return std::nullopt;
  auto picture = image(*art);
  if (!picture) return std::nullopt;
  std::optional<PaletteColor> d;
  if (auto s = AlbumColour::sample(*art)) d = deep(*s);
  return AlbumWashMade{picture, d};
}

}  // namespace AlbumWash

struct AlbumWashMaker::State {
  int capacity = 1;
  Make make;
  std::function<void(const std::string&)> log;
  // Oldest use first. Entries are matched by Artwork equality and hold failures as well as washes.
  std::list<std::pair<Artwork, std::optional<AlbumWashMade>>> known;
  std::atomic<int> made{0};
};

AlbumWashMaker::AlbumWashMaker(platform::RunLoop& loop, platform::Executor& pool, int capacity, Make make,
                               std::function<void(const std::string&)> log)
    : state_(std::make_shared<State>()), loop_(loop), queue_(std::make_unique<platform::SerialQueue>("halvo.album-wash", pool)) {
  if (!make) platform::cannotHappen("the album-wash maker was given no wash rule");
  state_->capacity = std::max(1, capacity);
  state_->make = std::move(make);
  state_->log = log ? std::move(log) : [](const std::string&) {};
}

AlbumWashMaker::~AlbumWashMaker() { queue_.reset(); }

void AlbumWashMaker::wash(Artwork artwork, std::function<void(std::optional<AlbumWashMade>)> done) {
  auto state = state_;
  auto* loop = &loop_;
  queue_->post([state, loop, artwork = std::move(artwork), done = std::move(done)]() mutable {
    std::optional<AlbumWashMade> answer;
    bool found = false;
    for (auto it = state->known.begin(); it != state->known.end(); ++it)
      if (it->first == artwork) {
        answer = it->second;
        // splice moves the entry to the newest end without copying it, and the loop stops straight
        // after.
        state->known.splice(state->known.end(), state->known, it);
        found = true;
        break;
      }
    if (!found) {
      // Counted before the rule runs, so failed attempts are included.
      ++state->made;
      answer = state->make(artwork);
      if (!answer)
        state->log("Halvo music: making the album's wash failed (the artwork has no bitmap, " +
                   std::to_string(artwork ? artwork->width : 0) + " x " + std::to_string(artwork ? artwork->height : 0) +
                   " pt); the page shows its plain ground");
      // Storing a failure too means that the same artwork is neither tried nor logged again until
      // newer entries push it out.
      state->known.emplace_back(artwork, answer);
      while (static_cast<int>(state->known.size()) > state->capacity) state->known.pop_front();
    }
    loop->post([done = std::move(done), answer] { done(answer); });
  });
}

int AlbumWashMaker::made() const { return state_->made.load(); }

}  // namespace halvo
