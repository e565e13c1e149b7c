#pragma once
// What the Drop screens' benches share: a store over the empty demo service on a clock of
// the bench's own, the screen's navigation and live part, and a surface to paint into.
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/screens/DropScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::bench {

struct DropScreenBench {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'372'800)};
  platform::RunLoop loop{clock};
  FakeDropService* fake = nullptr;
  std::unique_ptr<DropStore> store;
  DropNav nav;
  std::shared_ptr<DropScreenLive> live;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 640);
  cairo_t* cr = cairo_create(surface);

  DropScreenBench() {
    DropStoreChoice choice;
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      if (key == kDropFakeStartVariable) return "empty";
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start s) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, s, clock.wallNow(), "UTC",
                                                    std::filesystem::temp_directory_path() / "halvo-bench-downloads");
      fake = made.get();
      return made;
    };
    store = std::make_unique<DropStore>(std::move(choice), [](const std::string&) {}, [](const std::string&) { return true; });
    store->setTimeZone("UTC");
    fake->setAutoplay(false);
  }
  // Once the demo's state is filled in: the store reads it and the screen is made.
  void start() {
    store->refresh();
    live = std::make_shared<DropScreenLive>(
        DropScreenLive::Deps{.store = store.get(), .nav = &nav, .loop = &loop, .now = [this] { return clock.wallNow(); }});
  }
  ~DropScreenBench() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  DropScreenBench(const DropScreenBench&) = delete;
  DropScreenBench& operator=(const DropScreenBench&) = delete;
};

}  // namespace halvo::bench
