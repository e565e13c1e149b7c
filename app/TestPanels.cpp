#include "app/TestPanels.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Log.hpp"

namespace halvo::app {
namespace {

constexpr double kPanelWidth = 400, kPanelHeight = 120;
constexpr double kClosed = 200, kOpen = 320, kClosedHeight = 32, kOpenHeight = 90;

}  // namespace

struct TestPanels::Island {
  std::unique_ptr<platform::Panel> panel;
  std::unique_ptr<platform::DisplayLink> link;
  std::string name;
  double progress = 0;  // 0 closed .. 1 open
  bool hovering = false;
  int clicks = 0;
  std::vector<std::uint8_t> pixels;
  cairo_surface_t* surface = nullptr;

  ~Island() {
    if (surface) cairo_surface_destroy(surface);
  }

  platform::Rect islandRect() const {
    double w = kClosed + (kOpen - kClosed) * progress;
    double h = kClosedHeight + (kOpenHeight - kClosedHeight) * progress;
    return {(kPanelWidth - w) / 2, 0, w, h};
  }

  void draw() {
    int w = int(kPanelWidth), h = int(kPanelHeight);
    if (!surface) {
      int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
      pixels.assign(std::size_t(stride) * h, 0);
      surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h, stride);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    auto r = islandRect();
    double radius = 10 + 8 * progress;
    cairo_new_path(cr);
    cairo_move_to(cr, r.minX(), r.minY());
    cairo_line_to(cr, r.maxX(), r.minY());
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_close_path(cr);
    if (clicks % 2) cairo_set_source_rgb(cr, 0.10, 0.22, 0.45);
    else cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35 + 0.65 * progress);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 12 + 2 * progress);
    std::string text = progress > 0.5 ? name + " - " + std::to_string(clicks) + " click(s)" : "Halvo";
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_move_to(cr, r.midX() - ext.width / 2 - ext.x_bearing, r.midY() - ext.height / 2 - ext.y_bearing);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    platform::PixelImage img{w, h, cairo_image_surface_get_stride(surface), pixels.data()};
    panel->present(img, {});
    panel->setInputRegion({r});
  }

  void frame() {
    double target = hovering ? 1 : 0;
    progress += (target - progress) * 0.25;
    if (std::abs(target - progress) < 0.01) {
      progress = target;
      link->setPaused(true);
    }
    draw();
  }
};

TestPanels::TestPanels(platform::Screens& screens, platform::WindowSystem& windows, platform::RunLoop& loop)
    : screens_(screens), windows_(windows), loop_(loop) {
  screensChanged_ = screens_.changed().connect([this] { place(); });
  place();
}

TestPanels::~TestPanels() = default;

void TestPanels::place() {
  islands_.clear();
  for (auto& s : screens_.screens()) {
    auto island = std::make_unique<Island>();
    island->name = s.localizedName;
    platform::Rect frame{s.frame.midX() - kPanelWidth / 2, s.frame.maxY() - kPanelHeight, kPanelWidth, kPanelHeight};
    island->panel = windows_.makePanel({frame, "Halvo test panel"});
    island->link = std::make_unique<platform::DisplayLink>(loop_, s.refreshRate);
    Island* raw = island.get();
    island->link->onFrame = [raw](double) { raw->frame(); };
    island->panel->onExpose = [raw] { raw->draw(); };
    island->panel->onPointer = [raw](const platform::PointerEvent& e) {
      using P = platform::PointerPhase;
      if (e.phase == P::entered || e.phase == P::exited) {
        raw->hovering = e.phase == P::entered;
        raw->link->setPaused(false);
      } else if (e.phase == P::down) {
        raw->clicks += 1;
        raw->draw();
      }
    };
    island->panel->orderFront();
    islands_.push_back(std::move(island));
  }
  platform::Log::info("App", "showing " + std::to_string(islands_.size()) + " test panel(s)");
}

}  // namespace halvo::app
