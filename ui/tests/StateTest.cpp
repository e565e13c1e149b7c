/*
 * Checks how view state, observed models, environment values and watchers behave as the view tree
 * is rebuilt. A typical test builds a tree in a harness, taps it or writes to a model, calls
 * settle to apply the pending rebuild, and looks up the resulting text; advance moves the clock
 * for timed work. What a body reads from the model decides whether it rebuilds. Counters and logs
 * reach the views as raw pointers, so the locals behind them must outlive the harness.
 */
#include <gtest/gtest.h>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

struct Model : halvo::platform::Observable {
  halvo::platform::Published<int> count{0};
  halvo::platform::Published<std::string> title{"a"};
  halvo::platform::Published<std::vector<std::string>> rows{std::vector<std::string>{}};
};

// A row that counts its own taps in view state; `label` comes from outside.
struct Row {
  std::string label;
  // Used only when the state is first created; the value passed by later rebuilds is ignored.
  int start = 0;
  View body(Ctx& ctx) const {
    auto taps = ctx.state("taps", start);
    return Text(label + ":" + std::to_string(taps.get()))
        .onTapGesture([taps] { taps.set(taps.get() + 1); })
        .id("row-" + label);
  }
};

// This body reads no published value itself, so a write rebuilds just the child that read the
// field. The run counts are kept outside the views, which hold only pointers to them.
struct Tracked {
  std::shared_ptr<Model> model;
  int* countRuns;
  int* titleRuns;
  struct CountView {
    std::shared_ptr<Model> model;
    int* runs;
    View body(Ctx&) const {
      ++*runs;
      return Text("count " + std::to_string(model->count.get()));
    }
  };
  struct TitleView {
    std::shared_ptr<Model> model;
    int* runs;
    View body(Ctx&) const {
      ++*runs;
      return Text("title " + model->title.get());
    }
  };
  View body(Ctx&) const { return VStack({CountView{model, countRuns}, TitleView{model, titleRuns}}); }
};

}  // namespace

TEST(State, SurvivesRebuildsAndIgnoresConstructorArguments) {
  auto model = std::make_shared<Model>();
  struct Screen {
    std::shared_ptr<Model> model;
    View body(Ctx&) const {
      // The start value changes on every rebuild; the row keeps its own count.
      // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      return VStack({Row{"x", model->count.get() * 100}, Text("n" + std::to_string(model->count.get()))});
#pragma GCC diagnostic pop
    }
  };
  Harness h(Screen{model});
  h.tap(byText("x:0"));
  h.tap(byText("x:1"));
  EXPECT_TRUE(h.exists(byText("x:2")));
  // Rebuilds the row with a start of 500; state seeded again would show x:500 instead of x:2.
  model->count.set(5);
  h.settle();
  EXPECT_TRUE(h.exists(byText("n5")));
  EXPECT_TRUE(h.exists(byText("x:2")));
}

TEST(State, KeyedRowsKeepStateWhenRowsAreInsertedAbove) {
  auto model = std::make_shared<Model>();
  model->rows.set({"b", "c"});
  struct List {
    std::shared_ptr<Model> model;
    View body(Ctx&) const {
      // Rows are matched by their text, not their position, so c keeps its tap count when it moves
      // from second to third. The footer keeps its state too, however many rows the ForEach yields
      // above it.
      return VStack(0, {Text("header"),
                        ForEach(model->rows.get(), [](const std::string& s) { return s; },
                                [](const std::string& s) { return Row{s}; }),
                        Row{"footer"}});
    }
  };
  Harness h(List{model});
  h.tap(byText("c:0"));
  h.tap(byText("footer:0"));
  model->rows.set({"a", "b", "c"});
  h.settle();
  EXPECT_TRUE(h.exists(byText("a:0")));
  EXPECT_TRUE(h.exists(byText("b:0")));
  EXPECT_TRUE(h.exists(byText("c:1")));
  EXPECT_TRUE(h.exists(byText("footer:1")));
  // Removing a row frees its state: it comes back fresh.
  model->rows.set({"a", "b"});
  // Settling between the two writes matters: without it the list would go from a, b, c to the same
  // a, b, c, and the row would never be removed.
  h.settle();
  model->rows.set({"a", "b", "c"});
  h.settle();
  EXPECT_TRUE(h.exists(byText("c:0")));
}

TEST(State, NewIdReplacesTheSubtreeAndFreesItsObjects) {
  auto model = std::make_shared<Model>();
  struct Counter {
    int* made;
    int* freed;
    struct Obj {
      int* freed;
      ~Obj() { ++*freed; }
    };
    View body(Ctx& ctx) const {
      auto o = ctx.object<Obj>("obj", [this] {
        ++*made;
        return new Obj{freed};
      });
      auto taps = ctx.state("taps", 0);
      return Text("taps " + std::to_string(taps.get())).onTapGesture([taps] { taps.set(taps.get() + 1); });
    }
  };
  struct Pane {
    std::shared_ptr<Model> model;
    int* made;
    int* freed;
    // The title is the identity of the counter: changing it from a to b discards the old subtree
    // with its tap count and its Obj, and the factory runs again for the new one.
    View body(Ctx&) const { return View(Counter{made, freed}).id(model->title.get()); }
  };
  // Declared before the harness so they are destroyed after it; ~Obj writes through the freed
  // pointer.
  int made = 0, freed = 0;
  Harness h(Pane{model, &made, &freed});
  h.tap(byText("taps 0"));
  model->count.set(3);  // not read: nothing rebuilds, nothing resets
  h.settle();
  EXPECT_TRUE(h.exists(byText("taps 1")));
  EXPECT_EQ(made, 1);
  model->title.set("b");
  h.settle();
  EXPECT_TRUE(h.exists(byText("taps 0")));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(freed, 1);
}

TEST(Observation, OnlyReadersRebuildAndEqualWritesAreSilent) {
  auto model = std::make_shared<Model>();
  int countRuns = 0, titleRuns = 0;
  Harness h(Tracked{model, &countRuns, &titleRuns});
  EXPECT_EQ(countRuns, 1);
  EXPECT_EQ(titleRuns, 1);
  model->count.set(1);
  h.settle();
  EXPECT_EQ(countRuns, 2);
  EXPECT_EQ(titleRuns, 1);
  EXPECT_TRUE(h.exists(byText("count 1")));
  model->count.set(1);
  model->title.set("a");
  h.settle();
  EXPECT_EQ(countRuns, 2);
  EXPECT_EQ(titleRuns, 1);
  // A frame with nothing changed rebuilds nothing.
  auto before = h.host().bodyRuns();
  h.advance(0.5);
  EXPECT_EQ(h.host().bodyRuns(), before);
  EXPECT_FALSE(h.host().needsUpdate());
}

TEST(Observation, TrackFiresOnceOnTheFirstChange) {
  Model m;
  int calls = 0;
  // The first function runs at once and what it reads is recorded; the second is called when one
  // of those values changes. Only count is read here, so writing title stays silent.
  auto t = halvo::platform::track([&] { (void)m.count.get(); }, [&] { ++calls; });
  m.title.set("zzz");
  EXPECT_EQ(calls, 0);
  m.count.set(2);
  m.count.set(3);
  EXPECT_EQ(calls, 1);
  // Dropping the handle cancels.
  int later = 0;
  {
    auto t2 = halvo::platform::track([&] { (void)m.count.get(); }, [&] { ++later; });
  }
  m.count.set(4);
  EXPECT_EQ(later, 0);
}

namespace {
const EnvKey<std::string> toneKey{"tone", "dark"};
struct Palette {
  std::string name;
};
struct ToneLabel {
  View body(Ctx& ctx) const {
    return Text(ctx.env(toneKey) + (ctx.env(env::isEnabled) ? "" : " off") + " " + ctx.envObject<Palette>().name);
  }
};
}  // namespace

TEST(Environment, DefaultsOverridesAndObjects) {
  auto palette = std::make_shared<Palette>(Palette{"kit"});
  // For the tone, the modifier nearest the label wins. Disabling works differently: an outer
  // disabled(false) does not re-enable what an inner disabled(true) turned off.
  Harness h(VStack({View(ToneLabel{}), View(ToneLabel{}).env(toneKey, std::string("light")),
                    VStack({ToneLabel{}}).env(toneKey, std::string("outer")).env(toneKey, std::string("ignored")),
                    View(ToneLabel{}).disabled(true).disabled(false)})
                .environmentObject(palette));
  EXPECT_TRUE(h.exists(byText("dark kit")));
  EXPECT_TRUE(h.exists(byText("light kit")));
  EXPECT_TRUE(h.exists(byText("outer kit")));  // the innermost override wins
  EXPECT_TRUE(h.exists(byText("dark off kit")));
}

TEST(EnvironmentDeathTest, MissingObjectStopsTheProgram) {
  // The harness is built inside the macro because the stop must happen in the child process that
  // the death test runs.
  EXPECT_DEATH({ Harness h(ToneLabel{}); }, "no environment object");
}

TEST(Watchers, ChangeAppearDisappearAndTasksOnTheClock) {
  auto model = std::make_shared<Model>();
  std::vector<std::string> log;
  struct Screen {
    std::shared_ptr<Model> model;
    std::vector<std::string>* log;
    View body(Ctx&) const {
      int c = model->count.get();
      // Handlers capture a copy of the log pointer rather than this, so they do not depend on the
      // Screen value still existing when they run.
      auto l = log;
      View child = c < 3 ? View(Text("child").onAppear([l] { l->push_back("appear"); }).onDisappear([l] {
                                  l->push_back("disappear");
                                }))
                         : View();
      return VStack({child,
                     Text("x")
                         .onChange<int>(c, true, [l](const int& o, const int& n) {
                           l->push_back("initial " + std::to_string(o) + "->" + std::to_string(n));
                         })
                         .onChange<int>(c, [l](const int& o, const int& n) {
                           l->push_back("change " + std::to_string(o) + "->" + std::to_string(n));
                         })
                         .task(c / 2, [l, c](TaskScope& s) {
                           // The task key c / 2 maps counts 0 and 1 to 0, and 2 and 3 to 1, so
                           // only some changes restart the task. Its callbacks keep the c of the
                           // build that started it.
                           l->push_back("task " + std::to_string(c / 2));
                           s.after(1.0, [l, c] { l->push_back("tick " + std::to_string(c / 2)); });
                           s.onCancel([l, c] { l->push_back("cancel " + std::to_string(c / 2)); });
                         })});
    }
  };
  Harness h(Screen{model, &log});
  EXPECT_EQ(log, (std::vector<std::string>{"initial 0->0", "appear", "task 0"}));
  log.clear();
  model->count.set(1);  // same task key: the task keeps running
  h.settle();
  h.advance(1.0);
  // Watchers run after the commit, outer modifiers first.
  EXPECT_EQ(log, (std::vector<std::string>{"change 0->1", "initial 0->1", "tick 0"}));
  log.clear();
  // The old task has already ticked, yet its cancel callback still runs and logs the old key 0.
  model->count.set(2);  // new key: cancelled, then restarted
  h.settle();
  h.advance(0.5);
  model->count.set(3);  // the child goes
  h.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"cancel 0", "change 1->2", "initial 1->2", "task 1", "change 2->3",
                                           "initial 2->3", "disappear"}));
  log.clear();
  // Task 1 had run for 0.5 s and count 3 kept its key, so its 1 s timer falls due within this
  // step.
  h.advance(1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"tick 1"}));
}
