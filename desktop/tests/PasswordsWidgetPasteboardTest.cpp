// The passwords widget's copies through the application's secret pasteboard, as the launch
// wires them, over the in-memory pasteboard on the manual clock: a copied password is
// marked concealed and gone 60 s later, unless something else was copied meanwhile; the
// row's words and the log follow the clearing setting.
#include <gtest/gtest.h>

#include "desktop/CodesModelLive.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "platform/Workspace.hpp"

namespace halvo {
namespace {

using Widget = PasswordsWidgetModel;

struct PasswordsWidgetPasteboard : testing::PasswordsModelFixture {
  platform::MemoryPasteboard board;
  platform::MemoryWorkspace workspace;
  ClearAfter choice = ClearAfter::minute;
  std::shared_ptr<SecretPasteboard> secrets = SecretPasteboard::make(
      board, workspace,
      {[this](double s, std::function<void()> f) {
         (void)loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)), std::move(f));
       },
       [this](const std::string& l) { lines.push_back(l); }, {}, [this] { return choice; }});
  std::shared_ptr<Widget> widget;

  void makeWidget() {
    make();
    auto seams = Widget::Seams::defaults(std::make_shared<CodesPasteboardAdapter>(secrets), loop);
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    widget = std::make_shared<Widget>(vault, seams);
    run(widget->refresh());
  }
  PasswordsLoginSummary first() const { return widget->snapshot()->shelf.front(); }
};

TEST_F(PasswordsWidgetPasteboard, ACopiedPasswordIsConcealedAndClearedAfterAMinuteOnlyIfUnchanged) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeWidget();
  run(widget->copyPassword(first()));
  ASSERT_EQ(board.string(), "secret-d");
  EXPECT_TRUE(board.items().at(0).has(platform::PasteboardType::concealed));
  EXPECT_EQ(lines.back(), "Halvo Passwords: copied a password from the widget (site " + first().siteHash +
                              ", concealed, clears in 60 s if still on the clipboard)");
  advance(59.9);
  EXPECT_EQ(board.string(), "secret-d");
  advance(0.1);
  EXPECT_EQ(board.string(), std::nullopt) << "still on the clipboard after its minute";

  // Something else copied meanwhile stays.
  run(widget->copyPassword(first()));
  advance(20);
  board.simulateOtherProgramWrite({platform::PasteboardItem::text("mine")});
  advance(45);
  EXPECT_EQ(board.string(), "mine");

  // The setting decides the wait and the words.
  choice = ClearAfter::never;
  run(widget->copyPassword(first()));
  EXPECT_TRUE(lines.back().ends_with(", concealed, never cleared, by choice)")) << lines.back();
  advance(600);
  EXPECT_EQ(board.string(), "secret-d");
}

}  // namespace
}  // namespace halvo
