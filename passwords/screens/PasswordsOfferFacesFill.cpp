/*
 * Turns a login or a code into timed capsule paths, then plays them on a temporary panel. The
 * planning functions place start and target in points below the screen's top, and `planned` shifts
 * them into the space of a panel big enough for the curves. `fly` shares the plan with the view
 * through a model; a frame job writes the elapsed seconds there, and the view works out each pose
 * from them. The spring's arrival time sets the fade, the landing call and the end of the flight
 * alike. `stop` takes down whatever is flying, and runs before a new flight and on destruction.
 */
#include "passwords/screens/PasswordsOfferFacesFill.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Keyframes.hpp"
#include "kit/MotionLoop.hpp"
#include "platform/DisplayLink.hpp"
#include "platform/Panel.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The box around every path grows this much on every side, in points.
constexpr double kPanelMargin = 220;
// Where a login's field is taken to be when its place is not known, under the notch.
constexpr double kUnknownFieldWidth = 280, kUnknownFieldHeight = 36, kUnknownFieldTop = 260;
// The capsules land this far inside the field's left edge; the bullets a row lower.
constexpr double kLandingInset = 12;
// The name and the bullets share one spring, so the bullets also arrive and fade this much later.
constexpr double kBulletsDelay = 0.15;
// The springs' answers are integrated in these steps; an arrival is sought this long.
constexpr double kSpringStep = 1.0 / 240;
constexpr double kLongestArrival = 5;

// A cubic curve from start (u = 0) to target (u = 1). Its control points lie straight below the
// start and straight above the target, so a capsule leaves and lands moving vertically. With u a
// little over 1 the formula runs on past the target, which draws the spring's overshoot.
platform::Point bezier(const PasswordsFillMotion& m, double u) {
  const double a = 1 - u;
  const platform::Point c1{m.start.x, m.start.y + 120}, c2{m.target.x, m.target.y - 110};
  auto at = [&](double p0, double p1, double p2, double p3) {
    return a * a * a * p0 + 3 * u * a * a * p1 + 3 * u * u * a * p2 + u * u * u * p3;
  };
  return {at(m.start.x, c1.x, c2.x, m.target.x), at(m.start.y, c1.y, c2.y, m.target.y)};
}

// The capsule's centre when its left edge lands kLandingInset inside the field.
platform::Point landingIn(const platform::Rect& field, double width) {
  // The target is a centre, so half the width is added: a field at x 600 puts the capsule's left
  // edge at 612.
  return {field.minX() + width / 2 + kLandingInset, field.midY()};
}

// Planned below the screen's top (y down); the panel's frame goes back to the program's
// coordinates (y up) with the screen's top edge.
PasswordsFillFlight planned(double top, std::vector<std::pair<PasswordsFillCapsuleText, PasswordsFillMotion>> flights) {
  PasswordsFillFlight f;
  // With no capsules the minima and maxima below would stay infinite and give a meaningless frame.
  if (flights.empty()) return f;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const auto& [text, m] : flights) {
    // These are the four points `bezier` uses, and the offsets 120 and 110 must match it. Up to u
    // = 1 the curve stays inside their box; the margin has to hold the overshoot, the capsule's
    // own size and its shadows.
    const platform::Point points[] = {m.start, {m.start.x, m.start.y + 120}, {m.target.x, m.target.y - 110}, m.target};
    for (const auto& p : points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  const platform::Rect box(minX - kPanelMargin, minY - kPanelMargin, maxX - minX + 2 * kPanelMargin,
                           maxY - minY + 2 * kPanelMargin);
  for (auto& [text, m] : flights) {
    m.start = {m.start.x - box.minX(), m.start.y - box.minY()};
    m.target = {m.target.x - box.minX(), m.target.y - box.minY()};
  }
  // The lower edge in y down becomes the origin in y up. With the screen's top at 1000 and a box
  // from -190 to 780, the frame starts at 220, is 970 high and ends at 1190, above the screen's
  // top.
  f.bounds = platform::Rect(box.minX(), top - box.maxY(), box.width(), box.height());
  f.flights = std::move(flights);
  return f;
}

struct PasswordsFillCapsuleView {
  PasswordsFillCapsuleText text;
  PasswordsFillMotion::Pose pose;
  View body(Ctx&) const {
    // At its natural size, so the capsule is as wide as the flight planned it
    // (`capsuleWidth`). The style brings the tracking and the 1.1 line height.
    const HalvoType t = text.type();
    // The border's padding of -1 sets it one point outside the fill, so it adds nothing to the
    // planned width.
    return t.apply(Text(text.displayed()).foregroundColor(Palette::ink).lineLimit(1))
        .fixedSize()
        .padding(text.padding())
        .background(View(Shape::capsule().fill(Palette::black)))
        .overlay(View(Shape::capsule().strokeBorder(Palette::offerWhite09, 1)).padding(-1))
        .shadow(Palette::offerBlack34, 15, 0, 12)
        .shadow(Palette::offerBlack20, 4, 0, 3)
        .scaleEffect(pose.scale)
        .blur(pose.blur)
        .opacity(pose.opacity);
  }
};

}  // namespace

View passwordsFillCapsule(const PasswordsFillCapsuleText& text, const PasswordsFillMotion::Pose& pose) {
  return View(PasswordsFillCapsuleView{text, pose});
}

View PasswordsFillPanelView::body(Ctx&) const {
  const double elapsed = model->elapsed.get();
  std::vector<View> capsules;
  for (const auto& [text, motion] : model->flights) {
    const auto pose = motion.pose(elapsed);
    if (!pose) continue;
    // The capsule is centred on a frame of no size, so the offset places its centre, however wide
    // it is.
    capsules.push_back(passwordsFillCapsule(text, *pose)
                           .fixedSize()
                           .frame(0, 0, Alignment::center())
                           .offset(pose->centre.x, pose->centre.y));
  }
  // The stack fills the panel from its top left corner, the origin the motions were shifted to.
  return ZStack(Alignment::topLeading(), std::move(capsules))
      .frame(FrameSpec().maxWidth(ui::infinity).maxHeight(ui::infinity).alignment(Alignment::topLeading()));
}

std::string PasswordsFillCapsuleText::displayed() const {
  switch (kind) {
    case Kind::username: return text;
    case Kind::dots: {
      // The row is the same for every password: a dots capsule carries no text, so not even the
      // length shows.
      static const std::string bullets = [] {
        std::string b;
        for (int i = 0; i < 12; ++i) b += "\u2022";
        return b;
      }();
      return bullets;
    }
    case Kind::code: {
      std::string shown = text;
      const std::size_t n = platform::codePointCount(shown);
      // Characters are counted, not bytes, and `half` is then the byte length of the first half.
      // Seven characters split 3 and 4: "1234567" becomes "123 4567".
      if (n >= 6 && n <= 8) {
        const std::size_t half = platform::firstCodePoints(shown, n / 2).size();
        shown = shown.substr(0, half) + " " + shown.substr(half);
      }
      const std::string thin = "\u2009";
      // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      for (auto at = shown.find(thin); at != std::string::npos; at = shown.find(thin, at + 1)) shown.replace(at, thin.size(), " ");
#pragma GCC diagnostic pop
      return shown;
    }
  }
  return text;
}

HalvoType PasswordsFillCapsuleText::type() const {
  HalvoType t;
  t.weight = HalvoType::Weight::semibold;
  t.lineHeight = 1.1;
  switch (kind) {
    case Kind::username: t.size = 14; break;
    case Kind::dots:
      t.size = 13;
      t.tracking = 0.12;
      break;
    case Kind::code:
      t.size = 34;
      t.tracking = 0.01;
      t.numerals = HalvoType::Numerals::tabular;
      break;
  }
  return t;
}

platform::EdgeInsets PasswordsFillCapsuleText::padding() const {
  // These are 0.16, 0.46 and 0.18 of the code's size of 34, written out, so a new size in `type`
  // does not change them.
  if (kind == Kind::code) return {5.44, 15.64, 6.12, 15.64};
  const double size = type().size;
  return {0.32 * size, 0.8 * size, 0.34 * size, 0.8 * size};
}

// `landingIn` relies on this matching the drawn width; otherwise the left edge misses its inset.
// An empty name still gives 22.4 points, 11.2 on each side.
double PasswordsFillCapsuleText::capsuleWidth() const {
  const auto pad = padding();
  return std::floor(type().width(displayed())) + pad.left + pad.right;
}

std::optional<PasswordsFillMotion::Pose> PasswordsFillMotion::pose(double elapsed) const {
  const double t = elapsed - delay;
  if (t < 0) return std::nullopt;
  // The overshoot is capped at 5 percent of the path's parameter.
  const double u = std::min(spring.value(t), 1.05);
  Pose p;
  p.centre = bezier(*this, u);
  // The scale ignores the overshoot: with a landed scale of 0.7 it is 0.85 at u = 0.5 and stays
  // 0.7 beyond u = 1.
  p.scale = 1 + std::clamp(u, 0.0, 1.0) * (landedScale - 1);
  const double home = arrival();
  double fade = 0;
  // The fade starts on arrival while the spring is still settling. A capsule home at 0.375 s is
  // gone by 0.545 s, and later poses stay fully transparent with a blur of 4.
  if (t >= home) {
    const double f = (t - home) / fadeSeconds;
    fade = f <= 0 ? 0 : f >= 1 ? 1 : CubicBezier{0.2, 0.6, 0.4, 1.0}.value(f);
  }
  p.opacity = 1 - fade;
  p.blur = 4 * fade;
  return p;
}

// Steps through the spring until it first reaches 98.5 percent, so the answer is a multiple of
// 1/240 s and leaves out the delay. A spring that never gets there counts as home at the limit, so
// a flight still ends.
double PasswordsFillMotion::arrival() const {
  for (int k = 1; k * kSpringStep <= kLongestArrival; ++k)
    if (spring.value(k * kSpringStep) >= arrivedProgress) return k * kSpringStep;
  return kLongestArrival;
}

double PasswordsFillFlight::landedTime() const {
  double t = INFINITY;
  for (const auto& [text, m] : flights) t = std::min(t, m.delay + m.arrival());
  // Without capsules the minimum is still infinite, hence the 0.
  return flights.empty() ? 0 : t;
}

double PasswordsFillFlight::endTime() const {
  double t = 0;
  for (const auto& [text, m] : flights) t = std::max(t, m.delay + m.arrival() + PasswordsFillMotion::fadeSeconds);
  return t;
}

namespace {

// A field in root-window pixels as the flight plans it: x in program coordinates, y down
// from the screen's top edge.
platform::Rect belowTop(const platform::Rect& screen, const platform::ScreenCoordinates& desk, const platform::Rect& field) {
  // The rectangle's upper edge is `maxY` in y up. On a screen whose top is at 0, a field spanning
  // -452 to -420 begins 420 points down.
  const platform::Rect up = desk.toUp(field.minX(), field.minY(), field.width(), field.height());
  return {up.minX(), screen.maxY() - up.maxY(), up.width(), up.height()};
}

}  // namespace

PasswordsFillFlight PasswordsFillFlight::login(const platform::Rect& screen, const platform::ScreenCoordinates& desk,
                                               const std::optional<platform::Rect>& field,
                                               const std::optional<std::string>& username) {
  const double top = screen.maxY(), midX = screen.midX();
  const platform::Rect box =
      field ? belowTop(screen, desk, *field)
            : platform::Rect(midX - kUnknownFieldWidth / 2, kUnknownFieldTop, kUnknownFieldWidth, kUnknownFieldHeight);
  const SpringConfig spring{0.6, 0.84};
  const auto dots = PasswordsFillCapsuleText::dots();
  std::vector<std::pair<PasswordsFillCapsuleText, PasswordsFillMotion>> flights;
  // An empty name still counts as a name and flies as a bare capsule; only a missing one leaves
  // the bullets alone.
  if (username) {
    const auto name = PasswordsFillCapsuleText::username(*username);
    flights.push_back({name, {{midX - 60, 30}, landingIn(box, name.capsuleWidth()), 1.0, spring, 0}});
    // Only one field is given, so the bullets aim one field height plus 12 points lower: 560 when
    // the name lands at 516 in a field 32 high.
    const platform::Rect below(box.minX(), box.minY() + box.height() + 12, box.width(), box.height());
    flights.push_back({dots, {{midX + 60, 30}, landingIn(below, dots.capsuleWidth()), 1.0, spring, kBulletsDelay}});
  } else {
    flights.push_back({dots, {{midX + 60, 30}, landingIn(box, dots.capsuleWidth()), 1.0, spring, 0}});
  }
  return planned(top, std::move(flights));
}

PasswordsFillFlight PasswordsFillFlight::code(const platform::Rect& screen, const platform::ScreenCoordinates& desk,
                                              const platform::Rect& field, const std::string& code) {
  const double top = screen.maxY();
  const platform::Rect box = belowTop(screen, desk, field);
  std::vector<std::pair<PasswordsFillCapsuleText, PasswordsFillMotion>> flights;
  flights.push_back({PasswordsFillCapsuleText::code(code),
                     {{screen.midX() + 120, 18}, {box.midX(), box.minY() - 10}, 0.7, SpringConfig{0.52, 0.86}, 0}});
  return planned(top, std::move(flights));
}

// The loop is kept by reference and must outlive the panel, since `stop` may post to it even from
// the destructor.
PasswordsFillPanel::PasswordsFillPanel(platform::RunLoop& loop, Seams seams) : loop_(loop), seams_(std::move(seams)) {}

PasswordsFillPanel::~PasswordsFillPanel() {
  pendingLanded_ = nullptr;  // the provider may be gone: no landing from a teardown
  stop();
}

std::optional<platform::Rect> PasswordsFillPanel::frame() const {
  if (!host_) return std::nullopt;
  return host_->panel().frame();
}

// On false, `landed` is dropped uncalled and a flight already in the air goes on, so the caller
// must carry on by itself. A `reduceMotion` seam left unset allows the flight.
bool PasswordsFillPanel::flyLogin(std::optional<std::string> username, std::optional<platform::Rect> field,
                                  std::function<void()> landed) {
  if (seams_.reduceMotion && seams_.reduceMotion()) return false;
  const auto screen = seams_.screen ? seams_.screen() : std::nullopt;
  const auto desk = seams_.coordinates ? seams_.coordinates() : std::nullopt;
  if (!screen || !desk) return false;
  return fly(PasswordsFillFlight::login(screen->frame, *desk, field, username), screen->refreshRate, std::move(landed));
}

bool PasswordsFillPanel::flyCode(const std::string& code, const platform::Rect& field, std::function<void()> landed) {
  if (seams_.reduceMotion && seams_.reduceMotion()) return false;
  const auto screen = seams_.screen ? seams_.screen() : std::nullopt;
  const auto desk = seams_.coordinates ? seams_.coordinates() : std::nullopt;
  if (!screen || !desk) return false;
  return fly(PasswordsFillFlight::code(screen->frame, *desk, field, code), screen->refreshRate, std::move(landed));
}

std::optional<double> PasswordsFillPanel::elapsed() const {
  if (!model_) return std::nullopt;
  return model_->elapsed.peek();
}

std::optional<double> PasswordsFillPanel::framesPerSecond() const {
  const auto* driver = motion_ ? dynamic_cast<const DisplayLinkDriver*>(&motion_->driver()) : nullptr;
  if (!driver || !driver->link()) return std::nullopt;
  return driver->link()->framesPerSecond();
}

bool PasswordsFillPanel::fly(PasswordsFillFlight flight, double refreshRate, std::function<void()> landed) {
  auto* windows = seams_.windows ? seams_.windows() : nullptr;
  if (!windows) return false;
  // This must come before the members are filled, because `stop` empties them and calls the
  // earlier flight's landing.
  stop();
  model_ = std::make_shared<PasswordsFillPanelModel>(flight.flights);
  platform::PanelOptions options;
  options.frame = flight.bounds;
  options.name = "Halvo fill";
  host_ = std::make_unique<ui::PanelHost>(*windows, options, View(PasswordsFillPanelView{model_}).allowsHitTesting(false), loop_);
  host_->panel().setIgnoresMouseEvents(true);
  host_->setInputRegionOverride([] { return std::vector<Rect>{}; });
  host_->panel().orderFront();
  // Frames at the notched screen's own rate, from its start on the driver's clock.
  motion_ = MotionLoop::make(std::make_unique<DisplayLinkDriver>(loop_, refreshRate));
  pendingLanded_ = std::move(landed);
  // The times are read here, before `flight` is moved away at the end.
  const double start = motion_->driver().now(), landedAt = flight.landedTime(), endAt = flight.endTime();
  const std::uint64_t number = ++flights_;
  // The panel owns the job, so a strong pointer in it would keep both alive. The panel must itself
  // be held by a `shared_ptr`, or the lock fails and the landing never comes from a frame.
  std::weak_ptr<PasswordsFillPanel> weak = weak_from_this();
  platform::Executor* main = &loop_;
  job_ = std::make_shared<MotionJob>(
      [model = model_, weak, main, start, landedAt, endAt, number](double now, double) {
        const double elapsed = now - start;
        model->elapsed.set(elapsed);
        // The first frame at or past the arrival lands: at 50 frames a second, an arrival at 0.408
        // s is called at 0.42 s. This stands before the end check, so one late frame past both
        // times still lands first.
        if (elapsed >= landedAt)
          if (auto self = weak.lock(); self && self->pendingLanded_) {
            // Emptied before the call, so a landing that calls `stop` is not run a second time.
            auto landing = std::exchange(self->pendingLanded_, {});
            landing();
          }
        if (elapsed < endAt) return true;
        // Gone once the last capsule has faded; a flight begun since is not this one's to end.
        main->post([weak, number] {
          if (auto self = weak.lock(); self && self->flights_ == number) self->stop();
        });
        return false;
      },
      FrameRate::full);
  motion_->add(job_);
  motion_->wake();
  flight_ = std::move(flight);
  return true;
}

void PasswordsFillPanel::stop() {
  // The landing goes first, while the panel is still up. What flies now is taken first, so
  // a flight the landing itself starts is its own and stays.
  auto landing = std::exchange(pendingLanded_, {});
  auto motion = std::exchange(motion_, {});
  auto job = std::exchange(job_, {});
  auto host = std::exchange(host_, {});
  auto model = std::exchange(model_, {});
  auto flight = std::exchange(flight_, {});
  if (landing) landing();
  if (motion && job) motion->cancel(job);
  // Stopped from inside a frame (a landing that ends the flight), the loop finishes that
  // frame before it goes.
  if (motion && motion->isInFrame()) loop_.post([keep = motion] {});
  if (host) host->panel().orderOut();
}

}  // namespace halvo
