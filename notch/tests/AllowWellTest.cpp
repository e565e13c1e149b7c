// The tool-call well's words: counts, paths, addresses, tool names and field keys, and
// the command well's cache of recent commands.
#include <gtest/gtest.h>

#include "notch/agents/AllowWell.hpp"
#include "notch/agents/CommandWellView.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

TEST(AllowWell, CountsAndMoreLines) {
  EXPECT_EQ(editCountText(3, 5), "+3 \u22125");
  EXPECT_EQ(moreLinesText(3), "3 more lines");
  EXPECT_EQ(moreLinesText(1), "1 more line");
}

TEST(AllowWell, DisplayPaths) {
  const std::string home = "/Users/me";
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases{
      {"/Users/me/code/app/src/main.c", std::string("~/code/app"), "src/main.c"},
      {"/Users/me/code/app/src/main.c", std::string("~/code/app/"), "src/main.c"},
      {"/Users/me/code/app/", std::string("~/code/app"), "~/code/app/"},
      {"/Users/me/other/x.c", std::string("~/code/app"), "~/other/x.c"},
      {"/etc/hosts", std::nullopt, "/etc/hosts"},
      {"/Users/me/a.txt", std::string(""), "~/a.txt"},
      {"/Users/meadow/a.txt", std::nullopt, "/Users/meadow/a.txt"},
  };
  for (const auto& [path, folder, shown] : cases) EXPECT_EQ(wellDisplayPath(path, folder, home), shown) << path;
}

TEST(AllowWell, AddressesToolNamesAndKeys) {
  using A = std::array<std::string, 3>;
  EXPECT_EQ(splitFetchAddress("https://example.org/a/b?x=1"), (A{"https://", "example.org", "/a/b?x=1"}));
  EXPECT_EQ(splitFetchAddress("https://example.org"), (A{"https://", "example.org", ""}));
  EXPECT_EQ(splitFetchAddress("example.org/x"), (A{"", "example.org/x", ""}));
  EXPECT_EQ(splitFetchAddress("s://h#frag"), (A{"s://", "h", "#frag"}));

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(splitToolName("mcp__github__create_issue"), (P{"mcp__github__", "create_issue"}));
  EXPECT_EQ(splitToolName("mcp__a__b__c"), (P{"mcp__a__b__", "c"}));
  EXPECT_EQ(splitToolName("mcp__x"), (P{"", "mcp__x"}));
  EXPECT_EQ(splitToolName("mcp__server__"), (P{"", "mcp__server__"}));
  EXPECT_EQ(splitToolName("WebSearch"), (P{"", "WebSearch"}));

  EXPECT_EQ(paddedFieldKeys({{"a", "1"}, {"path", "2"}}), (std::vector<std::string>{"a     ", "path  "}));
  EXPECT_TRUE(paddedFieldKeys({}).empty());
  // A key with a mark stored after its letter is as wide as it looks.
  EXPECT_EQ(paddedFieldKeys({{"cafe\u0301", "1"}, {"path", "2"}}), (std::vector<std::string>{"cafe\u0301  ", "path  "}));
}

// The "more lines" row is the faint caption, under the muted ink of the rows above it.
TEST(AllowWell, TheMoreRowIsFaint) {
  PendingApproval approval;
  approval.tool = "Edit";
  approval.detail = ApprovalDetail{};
  approval.detail->body = ApprovalDetail::Edit{"/w/a.c", {"old"}, {"new"}, 5, 3};
  ui::test::Harness h(ui::View(AllowWell{approval, "/home/me"}).background(ui::View(ui::Color::black())), {480, 200});
  h.settle();
  const auto more = h.get(ui::test::byText("6 more lines")).frame();
  double brightest = 0;
  for (double x = more.minX(); x < more.maxX(); x += 0.5)
    for (double y = more.minY(); y < more.maxY(); y += 0.5) brightest = std::max(brightest, h.pixel(x, y).g);
  // Faint ink (235, 235, 245 at 0.36) over the well's 7 % white: about 0.40 at most.
  EXPECT_GT(brightest, 0.25);
  EXPECT_LT(brightest, 0.45);
}

TEST(CommandWellCache, KeepsTheFourNewestCommands) {
  const auto first = CommandWell::attributed("echo cache-one");
  for (const char* c : {"echo cache-two", "echo cache-three", "echo cache-four"}) CommandWell::attributed(c);
  EXPECT_EQ(CommandWell::attributed("echo cache-one"), first) << "a hit does not reorder the list";
  CommandWell::attributed("echo cache-five");
  // The oldest went; styling it again gives the same runs.
  EXPECT_EQ(CommandWell::attributed("echo cache-one"), CommandWell::styled("echo cache-one"));
  const auto spans = CommandWell::styled("");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].text, "$ ");
}

}  // namespace
}  // namespace halvo
