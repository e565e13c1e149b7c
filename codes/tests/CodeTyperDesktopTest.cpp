// The code typer on a real X server: it types a code into another client's focused
// window through XTest, stops when the focus check fails, and never types unless allowed.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "codes/offer/KeyEventCodeTyper.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/RunLoop.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/tests/XvfbDesktop.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/tests/KeyPressWindow.hpp"
#include "platform/tests/ScreenPng.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct TypedWindow : test::KeyPressWindow {
  // The window as the person sees it: the typed text on its white, saved as a screenshot.
  // Drawn in memory: cairo's Xlib backend keeps caches for the connection past its close.
  void screenshot(const std::string& path) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 80);
    auto* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 28);
    cairo_move_to(cr, 20, 52);
    cairo_show_text(cr, typed.c_str());
    cairo_surface_flush(surface);
    (void)cairo_surface_write_to_png(surface, path.c_str());  // a picture to look at, not a check
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

std::string artifact(const std::string& name) { return (test::artifactFolder("codes-offer") / name).string(); }

TEST(CodeTyperDesktop, TypesIntoTheFocusedWindowAndStopsWhenFocusMoves) {
  platform::RunLoop loop;
  test::XvfbDesktop xvfb;
  if (xvfb.missing) GTEST_SKIP() << test::XvfbDesktop::kMissingSentence;
  ASSERT_TRUE(xvfb.open(loop));
  TypedWindow window;
  ASSERT_TRUE(window.open(xvfb.server.display));
  bool allowed = true;
  platform::WorkerPool pool(1);
  KeyEventCodeTyper typer(loop, pool, {[&] { return allowed; }, [&] { return &xvfb->keyPoster(); }, nullptr});

  std::optional<CodeTypingResult> result;
  int checks = 0;
  typer.type("493027", [&] { return ++checks > 0; }, [&](CodeTypingResult r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20s));
  EXPECT_EQ(*result, CodeTypingResult::done());
  EXPECT_EQ(checks, 6);
  ASSERT_TRUE(loop.runUntil([&] {
    window.drain();
    return window.typed.size() >= 6;
  }, 10s));
  EXPECT_EQ(window.typed, "493027");
  window.screenshot(artifact("typed-window.png"));

  // The focus leaves after three characters: the fourth is never sent.
  window.typed.clear();
  result.reset();
  int n = 0;
  typer.type("123456", [&] { return ++n <= 3; }, [&](CodeTypingResult r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20s));
  EXPECT_EQ(*result, CodeTypingResult::moved(3));
  loop.runUntil([&] {
    window.drain();
    return window.typed.size() >= 3;
  }, 5s);
  EXPECT_EQ(window.typed, "123");

  // Not allowed: refused at once, nothing sent.
  allowed = false;
  result.reset();
  typer.type("777777", [] { return true; }, [&](CodeTypingResult r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, CodeTypingResult::notAllowed());
}

}  // namespace
}  // namespace halvo
