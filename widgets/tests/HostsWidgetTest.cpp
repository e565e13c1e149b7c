// The hosts widget over a store of its own: the count and first name when small, three
// rows with their addresses and connect arrows otherwise, the reply a connect leaves in its
// row for 4 seconds, and the refusal outside the launched application.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/Glyph.hpp"
#include "notch/modules/DevActs.hpp"
#include "widgets/dev/HostsWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using testing::WidgetsFixture;
namespace q = ui::test;
using Result = HostsStore::ConnectResult;

struct HostsWidgetFixture : WidgetsFixture {
  std::shared_ptr<HostsStore> store = std::make_shared<HostsStore>();
  std::optional<DevActs> acts;  // none: the refusing ones of a view outside the app
  std::vector<std::string> connected;
  std::vector<Result> answers;  // what the next connects give, in turn

  void hosts(int count) {
    std::vector<SSHProfile> profiles;
    for (int n = 1; n <= count; ++n) {
      SSHProfile p;
      p.name = n == 2 ? "" : testing::numbered("box-", n);
      p.host = testing::numbered("h", n);
      p.user = n == 1 ? "ci" : "";
      p.port = n == 1 ? 2222 : 22;
      if (n == 3) p.terminalID = "com.mitchellh.ghostty";
      profiles.push_back(p);
    }
    store->profiles = profiles;
  }
  DevActs recording() {
    DevActs a = DevActs::refusing();
    a.connect = [this](const HostEntry& e, HostsStore&, DevActs::Connected done) {
      connected.push_back(e.displayName());
      const Result r = answers.empty() ? Result{Result::Kind::launched, HostTerminal::terminal, {}} : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      done(r);
    };
    a.tick = [] {};
    return a;
  }
  void show(WidgetSize size) {
    h.reset();
    ui::View root = ui::View(Root{WidgetKind::hosts, size, services, seams, vm, editing, visible, mounted, std::nullopt})
                        .env(devenv::hostsStore, store);
    if (acts) root = root.env(devenv::devActs, *acts);
    h = std::make_unique<ui::test::Harness>(root, ui::Size{width(size) + 20, height(size) + 20});
    settle();
  }
  void picture(const std::string& name) {
    h->advance(0.6);
    std::string file = "hosts-";
    file += name;
    file += ".png";
    ASSERT_TRUE(h->writePNG(testing::artifactIn("developer", file)));
  }
};

TEST_F(HostsWidgetFixture, CountNameRowsAndAddresses) {
  show(WidgetSize::small);
  EXPECT_TRUE(shows("No hosts yet. Open to save a server."));
  picture("empty-small");
  show(WidgetSize::medium);
  EXPECT_TRUE(shows("No hosts yet. Open to save a server."));
  picture("empty-medium");

  hosts(5);
  show(WidgetSize::small);
  EXPECT_TRUE(shows("5"));
  EXPECT_TRUE(shows("box-1"));
  EXPECT_TRUE(h->exists(q::byLabel("Hosts, 5 hosts")));
  picture("small");
  for (const auto size : {WidgetSize::medium, WidgetSize::large, WidgetSize::wide}) {
    show(size);
    EXPECT_TRUE(shows("5"));
    EXPECT_TRUE(shows("ci@h1:2222")) << "a port other than 22 is written";
    EXPECT_TRUE(shows("h2")) << "a saved host without a name shows its host";
    EXPECT_TRUE(shows("box-3"));
    EXPECT_FALSE(shows("box-4")) << "three rows at most";
    EXPECT_TRUE(h->exists(q::byLabel("Connect in Ghostty"))) << "the host's own terminal";
    EXPECT_TRUE(h->exists(q::byLabel("Connect in Terminal")));
    // The arrow is set at 6.699 points in its 11-point box, whatever its glyph's optical factor.
    int arrows = 0;
    for (const auto& drawing : h->findAll(q::byType<GlyphDrawing>())) arrows += std::abs(drawing.frame().width() - 6.699) < 1e-6;
    EXPECT_EQ(arrows, 3);
    // A name and its address beside free room are drawn whole.
    for (const char* whole : {"box-1", "ci@h1:2222"}) {
      const auto drawn = h->drawn(whole);
      ASSERT_TRUE(drawn) << whole;
      EXPECT_TRUE(drawn->whole()) << whole;
    }
    picture(testing::sizeName(size));
  }
  EXPECT_EQ(HostsWidget::spoken(1), "Hosts, 1 host");
  EXPECT_EQ(HostsWidget::spoken(2), "Hosts, 2 hosts");
}

TEST_F(HostsWidgetFixture, AConnectsReplyShowsInItsRowForFourSeconds) {
  hosts(3);
  acts = recording();
  answers = {Result{Result::Kind::commandCopied, HostTerminal::warp, {}}, Result::failure("Warp isn't installed.")};
  show(WidgetSize::medium);
  h->tap(q::byLabel("Connect in Terminal"));
  settle();
  ASSERT_EQ(connected, std::vector<std::string>{"box-1"});
  EXPECT_TRUE(shows("Command copied, paste in Warp"));
  EXPECT_FALSE(shows("ci@h1:2222"));
  picture("reply");
  h->advance(2);
  // A second row's reply takes over; the first row's seconds leave it be.
  h->tap(q::byLabel("Connect in Ghostty"));
  settle();
  EXPECT_TRUE(shows("Warp isn't installed."));
  EXPECT_TRUE(shows("ci@h1:2222"));
  h->advance(2.2);
  settle();
  EXPECT_TRUE(shows("Warp isn't installed.")) << "its own 4 s are not up";
  h->advance(2);
  settle();
  EXPECT_FALSE(shows("Warp isn't installed."));
  EXPECT_TRUE(shows("h3"));
}

TEST_F(HostsWidgetFixture, OutsideTheAppAConnectIsRefused) {
  hosts(1);
  show(WidgetSize::medium);
  h->tap(q::byLabel("Connect in Terminal"));
  settle();
  EXPECT_TRUE(shows("Connecting works only in the running app."));
  picture("refused");
  const auto line = h->get(q::byText("Connecting works only in the running app.")).frame();
  int red = 0;
  for (double x = line.minX(); x < line.maxX(); x += 1)
    for (double y = line.minY(); y < line.maxY(); y += 1) {
      const auto c = h->pixel(x, y);
      red += c.r > 0.6 && c.g < 0.45 && c.b < 0.4;
    }
  EXPECT_GT(red, 5) << "the refusal is red";
}

}  // namespace
}  // namespace halvo
