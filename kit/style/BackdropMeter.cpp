#include "kit/style/BackdropMeter.hpp"

#include <algorithm>
#include <cmath>

#include "platform/FileURL.hpp"
#include "platform/PictureThumbnail.hpp"

namespace halvo {

namespace {
// Window luminance counted for other programs' windows in a dark and a light appearance.
constexpr double darkWindowLum = 0.04;
constexpr double lightWindowLum = 0.82;
// Windows at or below this opacity let the picture through.
constexpr double seeThroughAlpha = 0.1;

bool intersects(const platform::Rect& a, const platform::Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}
bool finiteRect(const platform::Rect& r) {
  return std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width()) && std::isfinite(r.height());
}
}  // namespace

// One for the process: every notch reads the same backdrop.
BackdropSampler& BackdropSampler::shared() {
  static BackdropSampler* s = new BackdropSampler();  // lives for the process
  return *s;
}

std::optional<BackdropLight> BackdropSampler::sample(const platform::Rect& r, std::function<void()> completion) {
  std::optional<BackdropLight> picture;
  std::vector<platform::Screen> screens = sources_.screens ? sources_.screens() : std::vector<platform::Screen>{};
  const platform::Screen* screen = nullptr;
  for (const auto& s : screens)
    if (intersects(s.frame, r)) {
      screen = &s;
      break;
    }
  if (!screen && !screens.empty()) screen = &screens.front();
  if (screen && sources_.picture) {
    if (auto path = sources_.picture(*screen)) {
      if (auto it = thumbs_.find(*path); it != thumbs_.end())
        picture = regionLight(it->second, screen->frame, r);
      else
        load(*path, std::move(completion));
    }
  }
  const double coverage = windowCoverage(r);
  return blend(picture, coverage, isDarkAppearance() ? darkWindowLum : lightWindowLum);
}

void BackdropSampler::load(const std::string& path, std::function<void()> completion) {
  if (reading_.contains(path) || failed_.contains(path) || !sources_.background) return;
  reading_.insert(path);
  sources_.background([this, path, completion = std::move(completion)]() -> std::function<void()> {
    auto thumb = thumbnail(path);
    return [this, path, completion, thumb = std::move(thumb)]() mutable {
      reading_.erase(path);
      if (thumb) {
        thumbs_[path] = std::move(*thumb);
        if (completion) completion();
        return;
      }
      failed_.insert(path);
      if (sources_.log)
        sources_.log("Halvo Look: can't read the wallpaper at " + path +
                     " (not a still picture), dimming the glass for a mid backdrop");
    };
  });
}

std::optional<BackdropSampler::Thumb> BackdropSampler::thumbnail(const std::string& path) {
  auto pic = platform::pictureThumbnail(path, thumbSide);
  if (!pic || pic->width < 1 || pic->height < 1) return std::nullopt;
  Thumb t{pic->width, pic->height, {}};
  t.lum.reserve(static_cast<std::size_t>(t.width) * t.height);
  for (std::size_t i = 0; i + 3 < pic->rgba.size(); i += 4)
    t.lum.push_back(Palette::relativeLuminance(pic->rgba[i] / 255.0, pic->rgba[i + 1] / 255.0, pic->rgba[i + 2] / 255.0));
  return t;
}

std::optional<BackdropLight> BackdropSampler::regionLight(const Thumb& t, const platform::Rect& S,
                                                          const platform::Rect& r) {
  const int w = t.width, h = t.height;
  if (w < 1 || h < 1 || !(S.width() > 0) || !(S.height() > 0) ||
      t.lum.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    return std::nullopt;
  const double k = std::min(w / S.width(), h / S.height());
  const double ox = (w - S.width() * k) / 2, oy = (h - S.height() * k) / 2;
  const double x = r.minX() - S.minX(), y = S.maxY() - r.maxY();
  auto span = [k](double o, double at, double len, int n) {
    double lo = std::floor(o + k * at);
    int from = static_cast<int>(std::clamp(std::isfinite(lo) ? lo : 0.0, 0.0, static_cast<double>(n - 1)));
    double hi = std::ceil(o + k * (at + len));
    int to = static_cast<int>(std::clamp(std::isfinite(hi) ? hi : 0.0, 0.0, static_cast<double>(n)));
    return std::pair{from, std::max(from + 1, std::min(n, to))};
  };
  auto [x0, x1] = span(ox, x, r.width(), w);
  auto [y0, y1] = span(oy, y, r.height(), h);
  double sum = 0, sq = 0, peak = 0;
  std::size_t n = 0;
  for (int row = y0; row < y1; ++row)
    for (int col = x0; col < x1; ++col) {
      const double l = t.lum[static_cast<std::size_t>(row) * w + col];
      sum += l;
      sq += l * l;
      peak = std::max(peak, l);
      ++n;
    }
  if (n == 0) return std::nullopt;
  const double mean = sum / n;
  const double variance = sq / n - mean * mean;
  return BackdropLight::make(mean, peak, std::sqrt(std::max(variance, 0.0)));
}

double BackdropSampler::windowCoverage(const platform::Rect& rect) const {
  if (!sources_.screens || !sources_.windows) return 0;
  auto screens = sources_.screens();
  if (screens.empty() || !(rect.width() > 0) || !(rect.height() > 0) || !finiteRect(rect)) return 0;
  std::vector<platform::Rect> kept;
  for (const auto& w : sources_.windows()) {
    if (w.layer != platform::WindowLayer::normal || w.ownerPid == sources_.ownPid) continue;
    if (w.alpha && !(*w.alpha > seeThroughAlpha)) continue;
    const double x0 = std::max(w.bounds.minX(), rect.minX()), x1 = std::min(w.bounds.maxX(), rect.maxX());
    const double y0 = std::max(w.bounds.minY(), rect.minY()), y1 = std::min(w.bounds.maxY(), rect.maxY());
    if (x1 > x0 && y1 > y0) kept.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  if (kept.empty()) return 0;
  int count = 0;
  for (int i = 0; i < coverGrid; ++i)
    for (int j = 0; j < coverGrid; ++j) {
      const double px = rect.minX() + (i + 0.5) * rect.width() / coverGrid;
      const double py = rect.minY() + (j + 0.5) * rect.height() / coverGrid;
      for (const auto& k : kept)
        if (px >= k.minX() && px < k.maxX() && py >= k.minY() && py < k.maxY()) {
          ++count;
          break;
        }
    }
  return count / static_cast<double>(coverGrid * coverGrid);
}

bool BackdropSampler::isDarkAppearance() const { return sources_.isDarkAppearance && sources_.isDarkAppearance(); }

std::optional<BackdropLight> BackdropSampler::blend(const std::optional<BackdropLight>& picture, double c, double w) {
  if (!std::isfinite(c)) return picture;
  c = std::clamp(c, 0.0, 1.0);
  if (!picture) {
    if (c == 0) return std::nullopt;
    return BackdropLight::make(w * c + 0.1 * (1 - c), std::max(w, 0.2), 0);
  }
  if (c == 0) return picture;
  const auto& p = *picture;
  return BackdropLight::make((1 - c) * p.lum + c * w, std::max(w, p.peak),
                             std::max((1 - c) * p.dev, std::abs(w - p.lum) * std::sqrt(c * (1 - c))));
}

std::shared_ptr<BackdropMeter> BackdropMeter::make(Sample sample) {
  return std::make_shared<BackdropMeter>(std::move(sample));
}

BackdropMeter::BackdropMeter(Sample sample) : sample_(std::move(sample)) {
  if (!sample_)
    sample_ = [](const platform::Rect& r, std::function<void()> done) {
      return BackdropSampler::shared().sample(r, std::move(done));
    };
}

void BackdropMeter::measure(const platform::Rect& r) {
  if (!(r.width() > 0) || !(r.height() > 0) || !finiteRect(r)) return;
  lastRect_ = r;
  std::weak_ptr<BackdropMeter> weak = weak_from_this();
  auto light = sample_(r, [weak, r] {
    if (auto self = weak.lock())
      if (self->lastRect_ && *self->lastRect_ == r) self->measure(*self->lastRect_);
  });
  light_.set(light);
}

std::optional<std::string> desktopPicturePath(const std::optional<std::string>& uri) {
  if (!uri || uri->empty()) return std::nullopt;
  const std::string& u = *uri;
  if (u.front() == '/') return u;
  auto path = platform::pathOfFileURL(u, platform::localHostName());
  if (!path) return std::nullopt;
  return std::move(*path);
}

}  // namespace halvo

#include <unistd.h>

#include "platform/DesktopSettings.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

void installDesktopBackdrop(const platform::Screens& screens, const platform::Workspace& workspace,
                            const platform::DesktopSettings& desktop, platform::RunLoop& loop,
                            platform::Executor& worker, std::function<bool()> isDark) {
  BackdropSources src;
  src.screens = [&screens] { return screens.screens(); };
  src.windows = [&workspace] { return workspace.windows(); };
  src.ownPid = static_cast<int>(::getpid());
  src.isDarkAppearance = isDark;
  src.picture = [&desktop, isDark](const platform::Screen&) -> std::optional<std::string> {
    constexpr const char* schema = "org.gnome.desktop.background";
    std::optional<std::string> uri;
    if (isDark && isDark()) uri = desktop.string(schema, "picture-uri-dark");
    if (!uri || uri->empty()) uri = desktop.string(schema, "picture-uri");
    return desktopPicturePath(uri);
  };
  src.background = [&loop, &worker](std::function<std::function<void()>()> work) {
    worker.post([&loop, work = std::move(work)] { loop.post(work()); });
  };
  src.log = [](const std::string& line) { platform::Log::line(line); };
  BackdropSampler::shared().setSources(std::move(src));
}

}  // namespace halvo
