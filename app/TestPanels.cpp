#include "app/TestPanels.hpp"

#include <string>

#include "platform/Log.hpp"
#include "ui/Animation.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo::app {
namespace {

constexpr double kPanelWidth = 400, kPanelHeight = 120;

struct TestIsland {
  std::string screenName;
  ui::View body(ui::Ctx& ctx) const {
    using namespace ui;
    auto open = ctx.state("open", false);
    auto clicks = ctx.state("clicks", 0);
    bool isOpen = open.get();
    std::string label = isOpen ? screenName + " - " + std::to_string(clicks.get()) + " click(s)" : "Halvo";
    Color fill = clicks.get() % 2 ? Color::rgb255(26, 56, 115) : Color::rgb255(28, 28, 30);
    return ZStack({Shape::roundedRect(isOpen ? 18 : 10).fill(fill),
                   Text(label).bold().foregroundColor(Color::white(isOpen ? 1 : 0.6))})
        .frame(isOpen ? 320.0 : 200.0, isOpen ? 90.0 : 32.0)
        .onHover([open](bool over) { withAnimation(Animation::spring(0.35, 0.8), [&] { open.set(over); }); })
        .onTapGesture([clicks] { clicks.set(clicks.get() + 1); })
        .frame(kPanelWidth, kPanelHeight, Alignment::top());
  }
};

}  // namespace

TestPanels::TestPanels(platform::Screens& screens, platform::WindowSystem& windows, platform::RunLoop& loop)
    : screens_(screens), windows_(windows), loop_(loop) {
  screensChanged_ = screens_.changed().connect([this] { place(); });
  place();
}

void TestPanels::place() {
  hosts_.clear();
  for (auto& s : screens_.screens()) {
    platform::Rect frame{s.frame.midX() - kPanelWidth / 2, s.frame.maxY() - kPanelHeight, kPanelWidth, kPanelHeight};
    auto host = std::make_unique<ui::PanelHost>(windows_, platform::PanelOptions{frame, "Halvo test panel"},
                                                TestIsland{s.localizedName}, loop_, s.refreshRate);
    host->panel().orderFront();
    hosts_.push_back(std::move(host));
  }
  platform::Log::info("App", "showing " + std::to_string(hosts_.size()) + " test panel(s)");
}

}  // namespace halvo::app
