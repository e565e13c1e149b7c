#pragma once
// What the account screen tests share: the PNG each state is rendered to, and a dark
// panel behind the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "account/AccountControls.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo::test {

// build/release/artifacts/account/<name>.png (under HALVO_ARTIFACT_DIR when set).
inline void writeArtifact(ui::test::Harness& h, const std::string& name) {
  const auto folder = halvo::platform::testing::artifactFolder("account");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

inline ui::View onPanel(ui::View v) {
  using namespace ui;
  return v.padding(12)
      .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
      .background(Shape::rect().fill(accountui::look::panel));
}

}  // namespace halvo::test
