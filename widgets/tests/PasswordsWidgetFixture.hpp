#pragma once
// The passwords widget over its model and the in-memory vault on the manual clock, in its
// card on black at the kit's sizes (or a height the test gives), with the look, the
// editing flag and the fill lists' reports under the test's hand; pictures go to
// $HALVO_ARTIFACT_DIR/passwords-widget/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/LookStyle.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/WidgetKind.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetFillList.hpp"
#include "widgets/passwords/PasswordsWidget.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::testing {

inline std::string passwordsWidgetArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("passwords-widget");
  return (base / name).string();
}

// The standard classic ground of a widget card, 0...255.
inline constexpr double kGround[3] = {20, 20, 22};

// A colour over `under` (0...255 channels) at an alpha, as the card draws it.
inline std::array<double, 3> over(const std::array<double, 3>& under, const std::array<double, 3>& ink, double alpha) {
  return {under[0] + (ink[0] - under[0]) * alpha, under[1] + (ink[1] - under[1]) * alpha, under[2] + (ink[2] - under[2]) * alpha};
}

// Pixel within 2.5 of the expected 0...255 channels.
inline ::testing::AssertionResult near(ui::Color c, const std::array<double, 3>& want) {
  const double got[3] = {c.r * 255, c.g * 255, c.b * 255};
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 2.5)
      return ::testing::AssertionFailure() << "pixel (" << got[0] << ", " << got[1] << ", " << got[2] << ") wanted (" << want[0]
                                           << ", " << want[1] << ", " << want[2] << ")";
  return ::testing::AssertionSuccess();
}

// The accessibility labels that begin with `prefix`, left out those hidden from readers
// (a fill list's measuring row).
inline ui::test::Query labelStarting(std::string prefix) {
  const auto labels = ui::test::byTypeName("A11yImpl");
  return {[labels, prefix](const ui::detail::Node& n) {
            const ui::NodeRef ref(const_cast<ui::detail::Node*>(&n));
            return labels.match(n) && !ref.isHidden() && ref.label().starts_with(prefix);
          },
          "label starting " + prefix};
}

class PasswordsWidgetFixture : public PasswordsModelFixture {
 protected:
  using Widget = PasswordsWidgetModel;
  std::shared_ptr<Widget> widget;
  std::unique_ptr<ui::test::Harness> h;
  std::vector<PasswordsWidgetDoor> opened;
  std::optional<PasswordsFrontPage> page;
  PasswordsWatchSummary watch;
  bool fills = true;
  bool unlockWorks = false;
  int widgetUnlocks = 0;
  LookStyle::Kind look = LookStyle::Kind::classic;
  bool editing = false;
  std::vector<WidgetListFill::Report> reports;
  std::map<std::string, std::string> codes{{"d", "123456"}};

  static platform::Task<bool> fillIn(PasswordsWidgetFixture* t) { co_return t->fills; }
  static platform::Task<bool> unlockIn(PasswordsWidgetFixture* t) {
    ++t->widgetUnlocks;
    co_return t->unlockWorks;
  }

  // A login with a code (its id has one in `codes`), last used `minutesAgo` before now.
  PasswordsLogin coded(std::string id, std::string title, std::string user, std::optional<int> minutesAgo = std::nullopt) {
    auto l = login(id, std::move(title), std::move(user), "https://" + id + ".example");
    l.codeID = "code-" + id;
    if (!codes.count(id)) codes[id] = "123456";
    if (minutesAgo) l.lastUsed = PasswordsUse{clock.wallNow() - std::chrono::minutes(*minutesAgo), PasswordsBrowser::chrome};
    return l;
  }

  Widget::Seams widgetSeams() {
    auto seams = Widget::Seams::defaults(pasteboard, loop);
    seams.open = [this](PasswordsWidgetDoor d) { opened.push_back(d); };
    if (page) seams.frontPage = [p = *page]() -> platform::Task<std::optional<PasswordsFrontPage>> { co_return p; };
    seams.watch = [w = watch]() -> platform::Task<PasswordsWatchSummary> { co_return w; };
    seams.fill = [this](PasswordsCredential, PasswordsFrontPage) { return fillIn(this); };
    seams.unlock = [this](PasswordsUnlockReason) { return unlockIn(this); };
    seams.code = [this](const std::string& id, PasswordsDate) -> std::optional<std::string> {
      auto it = codes.find(id);
      return it == codes.end() ? std::nullopt : std::optional(it->second);
    };
    seams.now = [this] { return clock.wallNow(); };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    return seams;
  }

  struct Root {
    WidgetSize size;
    double height;
    std::shared_ptr<Widget> widget;
    LookStyle::Kind look;
    bool editing;
    widgetenv::FillProbe probe;
    ui::View body(ui::Ctx&) const {
      const double w = halvo::width(size);
      ui::View card = ui::View(WidgetCard{WidgetGround::standard(), WidgetCard::kRadius, false, halvo::widget(WidgetKind::passwords, size).frame(w, height)})
                          .frame(w, height);
      return ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0, 0, 0, 1}), card})
          .env(PasswordsWidgetModelKey, widget)
          .env(kitenv::lookStyle, LookStyle{look, false})
          .env(kitenv::isEditingSpace, editing)
          .env(widgetenv::widgetFillProbe, probe);
    }
  };

  // The widget of a size in its card, `height` points high (the size's own by default).
  void mount(WidgetSize size, std::optional<double> height = std::nullopt, bool withModel = true) {
    make();
    widget = withModel ? std::make_shared<Widget>(vault, widgetSeams()) : nullptr;
    reports.clear();
    auto probe = std::make_shared<const std::function<void(const WidgetListFill::Report&)>>(
        [this](const WidgetListFill::Report& r) { reports.push_back(r); });
    const double tall = height.value_or(halvo::height(size));
    h = std::make_unique<ui::test::Harness>(ui::View(Root{size, tall, widget, look, editing, probe}), ui::Size{halvo::width(size), tall});
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
  }
  void later(double seconds) {
    advance(seconds);
    h->advance(seconds);
    settle();
  }
  bool shows(const std::string& text) const { return h->exists(ui::test::byText(text)); }
  bool labelled(const std::string& label) const { return h->exists(ui::test::byLabel(label)); }
  void picture(const std::string& name) {
    h->advance(0.3);  // the quick eases settle
    ASSERT_TRUE(h->writePNG(passwordsWidgetArtifact(name)));
  }
  // The last report of a list.
  std::optional<WidgetListFill::Report> report(const std::string& list) const {
    for (auto it = reports.rbegin(); it != reports.rend(); ++it)
      if (it->list == list) return *it;
    return std::nullopt;
  }
};

}  // namespace halvo::testing
