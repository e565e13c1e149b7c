#include "codes/screens/CodeDropPanel.hpp"

#include <algorithm>
#include <cmath>

#include "codes/offer/OfferText.hpp"
#include "kit/Keyframes.hpp"
#include "codes/screens/CodeOfferFaces.hpp"
#include "platform/Panel.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
// The box around the path grows this much on every side, in points.
constexpr double kPanelMargin = 220;

std::string spacedDigits(const std::string& digits) {
  std::string grouped = groupedCodeDigits(digits);
  const std::string thin = "\u2009";
  // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (auto at = grouped.find(thin); at != std::string::npos) grouped.replace(at, thin.size(), " ");
#pragma GCC diagnostic pop
  return grouped;
}

struct CodeDropCapsule {
  std::string digits;
  double fontSize = 38;
  CodeDropMotion::Pose pose;
  View body(Ctx&) const {
    HalvoType t;
    t.size = fontSize;
    t.weight = HalvoType::Weight::semibold;
    t.lineHeight = 1.1;
    t.tracking = 0.01;
    t.numerals = HalvoType::Numerals::tabular;
    return halvoType(Text(spacedDigits(digits)), t)
        .foregroundColor(Palette::ink)
        .fixedSize()
        .padding(EdgeInsets{0.16 * fontSize, 0.46 * fontSize, 0.18 * fontSize, 0.46 * fontSize})
        .background(View(Shape::capsule().fill(Palette::black)))
        .overlay(View(Shape::capsule().strokeBorder(Palette::offerWhite09, 1)).padding(-1))
        .shadow(Palette::offerBlack34, 17, 0, 14)
        .shadow(Palette::offerBlack20, 4, 0, 3)
        .scaleEffect(pose.scale)
        .blur(pose.blur)
        .opacity(pose.opacity);
  }
};

// The panel's content: the capsule at the pose of the drop's elapsed time, its centre
// measured from the panel's top-left corner.
struct CodeDropView {
  std::string digits;
  std::shared_ptr<CodeDropModel> model;
  View body(Ctx&) const {
    const auto pose = model->motion.pose(model->elapsed.get());
    return ZStack(Alignment::topLeading(), {View(CodeDropCapsule{digits, model->motion.fontSize, pose})
                                                .fixedSize()
                                                .frame(0, 0, Alignment::center())
                                                .offset(pose.centre.x, pose.centre.y)})
        .frame(FrameSpec().maxWidth(ui::infinity).maxHeight(ui::infinity).alignment(Alignment::topLeading()));
  }
};

}  // namespace

CodeDropMotion::Pose CodeDropMotion::pose(double t) const {
  const double p = TimedCurves::preset(3).progress(t);
  const double a = 1 - p;
  const double sx = start.x, sy = start.y, tx = target.x, ty = target.y;
  const double x = a * a * a * sx + 3 * p * a * a * sx + 3 * p * p * a * tx + p * p * p * tx;
  const double y = a * a * a * sy + 3 * p * a * a * (sy + 120) + 3 * p * p * a * (ty - 110) + p * p * p * ty;
  const double scale = 1 + p * (24 / fontSize - 1);
  const double q = TimedCurves::preset(4).progress(t - kFlightSeconds);
  return {{x, y + 16 * q}, scale * (1 - 0.1 * q), 1 - q, 4 * q};
}

platform::Point codeDropDigitsCentre(const CodeDropOrigin& origin, const std::string& digits, double topInset) {
  const std::string grouped = groupedCodeDigits(digits);
  if (origin.kind == CodeDropOrigin::Kind::peek) {
    // Over the digits themselves, which stand at the leading edge of the peek's stack
    // whatever the caption's width under them.
    const double w = CodeType::bubbleDigits.width(grouped);
    return {w / 2 - 208, topInset + 2 + 38.0 / 2};
  }
  const double w = CodeType::pickDigits.width(grouped);
  const int column = origin.index % 2, row = origin.index / 2;
  const double h1 = 12.5 * 1.35, h2 = 12 * 1.2;
  // A tile: its padding, the account line and the digits; rows 8 points apart.
  const double tile = 12 + h2 + 9 + 28 + 14;
  return {column * 226.0 - 222 + 14 + w / 2, topInset + 2 + h1 + 14 + 12 + h2 + 9 + 28.0 / 2 + row * (tile + 8)};
}

CodeDropPlacement codeDropPlacement(const std::string& digits, const CodeDropOrigin& origin, const platform::Rect& field,
                                    const platform::Rect& screen) {
  // The drop's own space has y growing down from the screen's top; the program's is y-up.
  const double top = screen.maxY();
  const auto at = codeDropDigitsCentre(origin, digits);
  const platform::Point start{screen.midX() + at.x, at.y};
  const platform::Point target{field.midX(), top - field.midY() - 52};
  const double xs[] = {start.x, target.x};
  const double ys[] = {start.y, start.y + 120, target.y - 110, target.y + 16};
  const double minX = *std::min_element(std::begin(xs), std::end(xs)) - kPanelMargin;
  const double maxX = *std::max_element(std::begin(xs), std::end(xs)) + kPanelMargin;
  const double minY = *std::min_element(std::begin(ys), std::end(ys)) - kPanelMargin;
  const double maxY = *std::max_element(std::begin(ys), std::end(ys)) + kPanelMargin;
  CodeDropPlacement placed;
  placed.frame = platform::Rect(minX, top - maxY, maxX - minX, maxY - minY);
  placed.motion = CodeDropMotion{{start.x - minX, start.y - minY}, {target.x - minX, target.y - minY},
                                 origin.kind == CodeDropOrigin::Kind::peek ? 38.0 : 28.0};
  return placed;
}

CodeDropPanel::CodeDropPanel(platform::RunLoop& loop, std::shared_ptr<CodeDropLoose> loose, Seams seams)
    : loop_(loop), loose_(std::move(loose)), seams_(std::move(seams)) {}

CodeDropPanel::~CodeDropPanel() { stop(); }

std::optional<platform::Rect> CodeDropPanel::frame() const {
  if (!host_) return std::nullopt;
  return host_->panel().frame();
}

bool CodeDropPanel::play(const std::string& digits, const CodeDropOrigin& origin, const platform::Rect& field,
                         std::function<void()> onLaunch, std::function<void()> onLand) {
  if (seams_.reduceMotion && seams_.reduceMotion()) return false;
  const auto screen = seams_.screen ? seams_.screen() : std::nullopt;
  auto* windows = seams_.windows ? seams_.windows() : nullptr;
  if (!screen || !windows) return false;
  stop();
  const auto placed = codeDropPlacement(digits, origin, field, *screen);
  const auto& box = placed.frame;
  const CodeDropMotion motion = placed.motion;
  motion_ = motion;
  model_ = std::make_shared<CodeDropModel>(motion);
  View root = View(CodeDropView{digits, model_}).allowsHitTesting(false);
  platform::PanelOptions options;
  options.frame = box;
  options.name = "Halvo code drop";
  host_ = std::make_unique<ui::PanelHost>(*windows, options, root, loop_);
  host_->panel().setIgnoresMouseEvents(true);
  host_->setInputRegionOverride([] { return std::vector<Rect>{}; });
  host_->panel().orderFront();
  // The drop's frames come from its own panel's display, at the full rate while it plays.
  const double hertz = seams_.refreshRateOf ? seams_.refreshRateOf(*screen) : 60;
  frames_ = MotionLoop::make(seams_.frames ? seams_.frames() : std::make_unique<DisplayLinkDriver>(loop_, hertz));
  loose_->origin = origin;
  const double begun = frames_->driver().now();
  std::weak_ptr<CodeDropPanel> weak = weak_from_this();
  auto model = model_;
  auto* loop = &loop_;
  auto job = std::make_shared<MotionJob>(nullptr, FrameRate::full);
  std::weak_ptr<MotionJob> weakJob = job;
  job->run = [=, launched = false, landed = false](double now, double) mutable {
    const double elapsed = now - begun;
    model->elapsed.set(elapsed);
    if (!launched) {
      launched = true;
      if (onLaunch) onLaunch();
    }
    if (!landed && elapsed >= CodeDropMotion::kLandSeconds) {
      landed = true;
      if (onLand) onLand();
    }
    if (elapsed < CodeDropMotion::kFlightSeconds + CodeDropMotion::kFadeSeconds) return true;
    // Ends only the drop that asked: a drop started since keeps playing.
    loop->post([weak, weakJob] {
      auto self = weak.lock();
      auto ending = weakJob.lock();
      if (self && ending && self->job_ == ending) self->stop();
    });
    return false;
  };
  job_ = job;
  frames_->add(job);
  frames_->wake();
  return true;
}

void CodeDropPanel::stop() {
  if (host_) loose_->origin.set(std::nullopt);
  // A drop stopped early calls none of the callbacks it has not called yet.
  if (job_ && frames_) frames_->cancel(job_);
  job_.reset();
  // Stopped from a callback inside one of its frames, the loop and its display link go
  // once that frame is over.
  if (frames_ && frames_->isInFrame()) loop_.post([ending = frames_] { (void)ending; });
  frames_.reset();
  if (host_) host_->panel().orderOut();
  host_.reset();
  model_.reset();
  motion_.reset();
}

}  // namespace halvo
