// The passwords widget's model over the in-memory vault: nothing before the first read,
// the snapshot's parts, the page in front and its logins, the shelf order and the doors.
#include <gtest/gtest.h>

#include "passwords/models/PasswordsWidgetModel.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"

namespace halvo {
namespace {

using namespace std::chrono;
using testing::PasswordsModelFixture;
using Widget = PasswordsWidgetModel;

struct PasswordsWidgetModelTest : PasswordsModelFixture {
  std::shared_ptr<Widget> widget;
  std::vector<PasswordsWidgetDoor> opened;
  void makeWidget(std::optional<PasswordsFrontPage> page = std::nullopt) {
    make();
    auto seams = Widget::Seams::defaults(pasteboard, loop);
    if (page)
      seams.frontPage = [page]() -> platform::Task<std::optional<PasswordsFrontPage>> { co_return page; };
    seams.open = [this](PasswordsWidgetDoor d) { opened.push_back(d); };
    widget = std::make_shared<Widget>(vault, seams);
  }
};

TEST_F(PasswordsWidgetModelTest, NothingBeforeTheFirstReadThenTheSnapshot) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c";
  add(d);
  add(login("e", "Example", "bob", "https://example.com"));
  makeWidget();
  EXPECT_FALSE(widget->snapshot());
  EXPECT_EQ(widget->phase.peek().kind, Widget::Phase::Case::opening);
  run(widget->refresh());
  ASSERT_TRUE(widget->snapshot());
  const auto snap = *widget->snapshot();
  EXPECT_EQ(snap.counts.logins, 2);
  EXPECT_EQ(snap.shelf.size(), 2u);
  EXPECT_TRUE(snap.locked) << "a locked vault still gives its summaries";
  EXPECT_FALSE(snap.front) << "the defaults have no page in front";
  EXPECT_EQ(snap.watch, PasswordsWatchSummary{});

  unlocked();
  makeWidget();
  run(widget->refresh());
  EXPECT_FALSE(widget->snapshot()->locked);
  widget->open(PasswordsWidgetDoor::watch);
  EXPECT_EQ(opened, std::vector<PasswordsWidgetDoor>{PasswordsWidgetDoor::watch});
}

TEST_F(PasswordsWidgetModelTest, ThePageInFrontAndItsLogins) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeWidget(PasswordsFrontPage{"https://digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"});
  run(widget->refresh());
  ASSERT_TRUE(widget->snapshot()->front);
  EXPECT_EQ(widget->snapshot()->front->page.browserName, "Chrome");
  ASSERT_EQ(widget->snapshot()->front->logins.size(), 1u);
  EXPECT_EQ(widget->snapshot()->front->logins[0].id, "d");
  // A page without logins gives no front at all, not an empty one.
  makeWidget(PasswordsFrontPage{"https://elsewhere.example/", PasswordsBrowser::safari, "Safari", "17"});
  run(widget->refresh());
  EXPECT_FALSE(widget->snapshot()->front);
}

TEST(PasswordsWidgetShelf, PinnedFirstThenNewestUseThenNeverUsed) {
  const auto t0 = PasswordsDate{} + hours(24 * 20000);
  auto summary = [](std::string id, bool pinned, std::optional<PasswordsDate> used) {
    PasswordsLoginSummary s;
    s.id = std::move(id);
    s.pinned = pinned;
    if (used) s.lastUsed = PasswordsUse{*used, PasswordsBrowser::chrome};
    return s;
  };
  const std::vector<PasswordsLoginSummary> vaultOrder = {
      summary("never1", false, std::nullopt), summary("yesterday", false, t0 - hours(24)), summary("pinNever", true, std::nullopt),
      summary("minute", false, t0 - minutes(1)), summary("same1", false, t0 - hours(2)), summary("pinUsed", true, t0),
      summary("same2", false, t0 - hours(2)), summary("never2", false, std::nullopt)};
  std::vector<std::string> ids;
  for (const auto& s : Widget::shelfOrder(vaultOrder)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pinNever", "pinUsed", "minute", "same1", "same2", "yesterday", "never1", "never2"}));
}

TEST(PasswordsWidgetDoors, RawValues) {
  for (auto door : {PasswordsWidgetDoor::vault, PasswordsWidgetDoor::codes, PasswordsWidgetDoor::watch, PasswordsWidgetDoor::importPick,
                    PasswordsWidgetDoor::add})
    EXPECT_EQ(passwordsWidgetDoorFromString(toString(door)), door);
  EXPECT_EQ(passwordsWidgetDoorFromString("importPick"), PasswordsWidgetDoor::importPick);
  EXPECT_FALSE(passwordsWidgetDoorFromString("Vault"));
  EXPECT_FALSE(passwordsWidgetDoorFromString(""));
}

}  // namespace
}  // namespace halvo
