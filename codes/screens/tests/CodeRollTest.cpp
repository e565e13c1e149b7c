// The notch's rolling code digits: the arrival plan as a table, and rows driven on the
// manual clock, read back from the mounted tree (which layers a cell shows).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "codes/screens/CodeRoll.hpp"
#include "codes/screens/CodeOfferFaces.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using Time = CodeRollArrival::Time;

// The harness's wall clock starts here.
const Time kCodeRollStart = Time(sys_days(year_month_day(year(2026), month(1), day(1))));

Time at(double s) { return kCodeRollStart + duration_cast<Time::duration>(duration<double>(s)); }

TEST(CodeRollArrival, PlansFromTheMomentTheOfferArrived) {
  struct Case {
    const char* what;
    double now;
    std::optional<double> rollInAt;
    int index;
    bool reduce;
    std::optional<CodeRollArrival> plan;
  };
  const Case cases[] = {
      {"no arrival moment", 0, std::nullopt, 0, false, std::nullopt},
      {"reduced motion", 0, 0.0, 0, true, std::nullopt},
      {"a quarter second late", 0.25, 0.0, 0, false, std::nullopt},
      {"made at the moment, first cell", 0, 0.0, 0, false, CodeRollArrival{0, 0, 0, 0.18}},
      {"made at the moment, fourth cell", 0, 0.0, 3, false, CodeRollArrival{0.078, 0, 0, 0.258}},
      {"0.1 s late, fifth cell still waits", 0.1, 0.0, 4, false, CodeRollArrival{0.004, 0, 0, 0.184}},
      {"half a second ahead", 0, 0.5, 2, false, CodeRollArrival{0.552, 0, 0, 0.732}},
  };
  for (const Case& c : cases) {
    auto plan = CodeRollArrival::make(at(c.now), c.rollInAt ? std::optional<Time>(at(*c.rollInAt)) : std::nullopt, c.index,
                                      c.reduce);
    ASSERT_EQ(plan.has_value(), c.plan.has_value()) << c.what;
    if (!plan) continue;
    EXPECT_NEAR(plan->wait, c.plan->wait, 1e-9) << c.what;
    EXPECT_EQ(plan->from, c.plan->from) << c.what;
    EXPECT_EQ(plan->velocity, c.plan->velocity) << c.what;
    EXPECT_NEAR(plan->exitLeft, c.plan->exitLeft, 1e-9) << c.what;
  }
}

TEST(CodeRollArrival, ACellAlreadyUnderWayStartsMidSpring) {
  // 0.1 s late: cells 0 to 3 should be moving, each less far along than the one before.
  double last = 1;
  for (int i = 0; i <= 3; ++i) {
    auto plan = *CodeRollArrival::make(at(0.1), at(0), i, false);
    EXPECT_EQ(plan.wait, 0) << i;
    EXPECT_GT(plan.from, 0) << i;
    EXPECT_LT(plan.from, last) << i;
    EXPECT_GT(plan.velocity, 0) << i;
    EXPECT_NEAR(plan.exitLeft, std::max(0.18 - (0.1 - i * 0.026), 0.0), 1e-9) << i;
    last = plan.from;
  }
  // The spring the plan continues: response 0.3 s, damping 0.84, settling on 1 with a
  // slight overshoot, its velocity the derivative of its value.
  const auto mid = CodeRollSpring::at(0.1, 0.3, 0.84);
  const auto later = CodeRollSpring::at(0.1 + 1e-6, 0.3, 0.84);
  EXPECT_NEAR((later.value - mid.value) / 1e-6, mid.velocity, 1e-3);
  EXPECT_GT(CodeRollSpring::at(0.3, 0.3, 0.84).value, 1.0);
  EXPECT_NEAR(CodeRollSpring::at(2, 0.3, 0.84).value, 1.0, 1e-6);
  EXPECT_EQ(CodeRollArrival({1, 2, 3, 4}), CodeRollArrival({1, 2, 3, 4}));
  EXPECT_NE(CodeRollArrival({1, 2, 3, 4}), CodeRollArrival({1, 2, 3, 5}));
}

struct Shown : platform::Observable {
  platform::Published<std::string> text{"123456"};
};

struct Row {
  std::shared_ptr<Shown> shown;
  std::optional<Time> rollInAt;
  View body(Ctx&) const { return View(CodeRoll{shown->text.get(), CodeType::wingDigits, rollInAt}); }
  bool operator==(const Row&) const = default;
};

class CodeRollRow : public ::testing::Test {
 protected:
  void mount(std::optional<Time> rollInAt, bool reduce = false) {
    EnvValues env;
    env.set(env::reduceMotion, reduce);
    h = std::make_unique<ui::test::Harness>(View(Row{shown, rollInAt}), Size{200, 40}, env);
    h->settle();
  }
  std::size_t count(const std::string& text) const { return h->findAll(ui::test::byText(text)).size(); }
  void change(const std::string& text) {
    shown->text.set(text);
    h->settle();
  }
  double width() const { return h->get(ui::test::byType<CodeRoll>()).frame().width(); }

  std::shared_ptr<Shown> shown = std::make_shared<Shown>();
  std::unique_ptr<ui::test::Harness> h;
};

TEST_F(CodeRollRow, WithoutAnArrivalTheCharactersStandStill) {
  for (std::optional<Time> moment : {std::optional<Time>(), std::optional<Time>(at(-0.25))}) {
    mount(moment);
    EXPECT_EQ(count("\u2009"), 0u) << "a blank placeholder was planned";
    EXPECT_EQ(count("1"), 1u);
    EXPECT_EQ(count("6"), 1u);
  }
}

TEST_F(CodeRollRow, ARowMadeAtTheArrivalWidensCellByCell) {
  mount(at(0));
  EXPECT_EQ(count("\u2009"), 6u) << h->tree();
  const double narrow = width();
  h->advance(0.19);  // cell 0 drops its placeholder at 0.18 s, cell 1 at 0.206 s
  EXPECT_EQ(count("\u2009"), 5u) << h->tree();
  h->advance(0.11);  // 0.30 s: cells 0 to 4 (0.284 s) are done, cell 5 (0.31 s) not yet
  EXPECT_EQ(count("\u2009"), 1u);
  h->advance(0.05);
  EXPECT_EQ(count("\u2009"), 0u);
  EXPECT_GT(width(), narrow + 20) << "the row did not widen";
}

TEST_F(CodeRollRow, ANewCodeRollsOnlyTheCellsThatChanged) {
  mount(std::nullopt);
  change("123457");
  // The last cell shows both 6 (leaving) and 7 (arriving); the others are alone.
  EXPECT_EQ(count("6"), 1u);
  EXPECT_EQ(count("7"), 1u);
  EXPECT_EQ(count("1"), 1u);
  // The new character starts hidden and blurred, and settles sharp.
  EXPECT_EQ(h->get(ui::test::byText("7")).opacity(), 0);
  EXPECT_NEAR(h->get(ui::test::byText("7")).blur(), 2, 1e-9);
  h->advance(0.3);  // its delay 5 × 0.026 s plus 0.18 s is 0.31 s
  EXPECT_EQ(count("6"), 1u);
  h->advance(0.05);
  EXPECT_EQ(count("6"), 0u) << "the leaving character stayed";
  EXPECT_EQ(count("7"), 1u);
  h->advance(0.5);
  EXPECT_NEAR(h->get(ui::test::byText("7")).opacity(), 1, 0.01);
  EXPECT_NEAR(h->get(ui::test::byText("7")).blur(), 0, 0.05);
}

TEST_F(CodeRollRow, ASecondChangeRollsFromWhatIsOnScreen) {
  mount(std::nullopt);
  change("123457");
  h->advance(0.05);
  change("123458");
  // The 7 on screen leaves, the first change's 6 is gone at once.
  EXPECT_EQ(count("6"), 0u);
  EXPECT_EQ(count("7"), 1u);
  EXPECT_EQ(count("8"), 1u);
  h->advance(0.28);  // the first roll's finish (0.31 s) finds a newer turn
  EXPECT_EQ(count("7"), 1u) << "the older roll's finish cut the newer one short";
  h->advance(0.05);
  EXPECT_EQ(count("7"), 0u);
  EXPECT_EQ(count("8"), 1u);
}

TEST_F(CodeRollRow, ReducedMotionReplacesAtOnceAndLengthChangesAddOrDropCells) {
  mount(at(0), true);
  EXPECT_EQ(count("\u2009"), 0u) << "an arrival was planned under reduced motion";
  change("123457");
  EXPECT_EQ(count("6"), 0u);
  EXPECT_EQ(count("7"), 1u);
  change("12345789");
  EXPECT_EQ(count("9"), 1u);
  change("1234");
  EXPECT_EQ(count("5"), 0u);
  EXPECT_EQ(count("4"), 1u);
}

}  // namespace
}  // namespace halvo
