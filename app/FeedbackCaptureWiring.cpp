/*
 * Binds the seams of the notch capture to a countdown panel, the settings window and a notch
 * window. The constructor only hands over callbacks; from then on the capture decides when the
 * countdown shows, when the settings window moves aside and when a frame is taken. Windows, screen
 * and notch are looked up again at each use, because each may be missing at that moment. The
 * number of seconds lives in one shared published value, so a single panel serves every tick and
 * later captures too.
 */
#include "app/FeedbackCaptureWiring.hpp"

#include <string>

#include "kit/style/Palette.hpp"
#include "kit/views/CaptureShield.hpp"
#include "notch/NotchWindow.hpp"
#include "platform/Log.hpp"
#include "settings/SettingsWindow.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {

using namespace ui;

// The countdown card: the seconds left large, and what to do meanwhile.
struct CountdownCard {
  std::shared_ptr<platform::Published<int>> seconds;
  // Two cards are equal when they share the same published value, whatever number it holds; a new
  // number reaches the card through the read in body.
  bool operator==(const CountdownCard& o) const { return seconds == o.seconds; }
  View body(Ctx&) const {
    std::string left = "Capturing the notch in ";
    left += std::to_string(seconds->get());
    return VStack(HAlign::center, 4,
                  {Text(left).font(Font::system(17, Font::semibold)).foregroundColor(Palette::ink),
                   Text("Open the notch where it shows what you mean")
                       .font(Font::system(12))
                       .foregroundColor(Color::white(0.64))})
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
        .background(Shape::roundedRect(14).fill(Palette::surfaceRaised))
        .accessibilityLabel(left);
  }
};

}  // namespace

FeedbackCaptureWiring::FeedbackCaptureWiring(Services services)
    : services_(std::move(services)), shield_(std::make_shared<CaptureShield>()) {
  FeedbackNotchCapture::Seams seams;
  seams.loop = services_.loop;
  seams.shield = shield_;
  seams.showCountdown = [this](int left) { return showCountdown(left); };
  seams.hideCountdown = [this] { hideCountdown(); };
  seams.stepAside = [this] {
    if (auto* w = services_.settingsWindow ? services_.settingsWindow() : nullptr) w->stepAside();
  };
  seams.stepBack = [this] {
    if (auto* w = services_.settingsWindow ? services_.settingsWindow() : nullptr) w->stepBack();
  };
  seams.captureFrame = [this](std::function<void(std::optional<platform::Bytes>)> done) {
    NotchWindow* notch = services_.notch ? services_.notch() : nullptr;
    // With no notch to picture, the capture gets its empty answer at once, before this call
    // returns.
    if (!notch) return done(std::nullopt);
    notch->host().captureNextFrame(notch->interactiveRect(), std::move(done));
  };
  seams.log = [](const std::string& line) { platform::Log::line(line); };
  capture_ = std::make_shared<FeedbackNotchCapture>(std::move(seams));
}

FeedbackCaptureWiring::~FeedbackCaptureWiring() {
  // The capture's callbacks use this object and its panel, so it is let go before the panel.
  capture_.reset();
  countdown_.reset();
}

bool FeedbackCaptureWiring::showCountdown(int secondsLeft) {
  platform::WindowSystem* windows = services_.windows ? services_.windows() : nullptr;
  const auto screen = services_.screen ? services_.screen() : std::nullopt;
  // False tells the capture that no countdown is on screen; an empty rectangle counts as no
  // screen.
  if (!windows || !screen || screen->isEmpty()) return false;
  // Set before the panel is made, so its first drawing already has the right number.
  seconds_->set(secondsLeft);
  // Centred across the screen: with midX 960 the left edge is 960 - 150 = 810, and with minY 0 the
  // panel spans 96 to 172.
  const platform::Rect frame{screen->midX() - kCountdownWidth / 2, screen->minY() + kCountdownRise, kCountdownWidth,
                             kCountdownHeight};
  if (!countdown_) {
    platform::PanelOptions options;
    options.frame = frame;
    options.name = "Halvo capture countdown";
    countdown_ = std::make_unique<ui::PanelHost>(*windows, options, View(CountdownCard{seconds_}), *services_.loop);
  } else if (countdown_->panel().frame() != frame) {
    countdown_->setFrame(frame);
  }
  if (!countdown_->panel().isVisible()) countdown_->panel().orderFront();
  return true;
}

void FeedbackCaptureWiring::hideCountdown() {
  // The panel is only taken off the screen, and showCountdown brings the same one back.
  if (countdown_) countdown_->panel().orderOut();
}

}  // namespace halvo
