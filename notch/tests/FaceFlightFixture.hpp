#pragma once
// A face hosted as the closed face hosts its panes, over one island whose memory keeps the
// places the faces' marks leave, and a frame driver run by hand.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SharedFlight.hpp"
#include "ui/Views.hpp"

namespace halvo::facetest {

struct FaceFlight : ::testing::Test {
  using O = SharedFlight::Origin;
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> shell;
  std::shared_ptr<IslandModel> island;
  std::shared_ptr<ClosedFaceMemory> memory;
  FaceFlight() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    shell = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    island = shell->model();
    memory = ClosedFaceMemory::memory(island);
  }
  // A face hosted as the closed face hosts its panes.
  ui::View hosted(ui::View face, std::string pane, std::vector<O> from) const {
    return face.env(shellenv::sharedFlight, std::optional<SharedFlight::Context>(SharedFlight::Context{
                                                std::move(pane), std::move(from), {0.5, 0.72}}))
        .env(shellenv::islandModel, island);
  }
  std::optional<ui::Rect> place(const std::string& pane, const std::string& element) const {
    auto p = memory->places.find(pane);
    if (p == memory->places.end()) return std::nullopt;
    auto e = p->second.find(element);
    return e == p->second.end() ? std::nullopt : std::optional<ui::Rect>(e->second);
  }
  void rest() {
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    driver->deliver();
  }
};

}  // namespace halvo::facetest
