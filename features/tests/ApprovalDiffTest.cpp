#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/agents/AgentRequests.hpp"

using namespace halvo;

namespace {

std::optional<ApprovalDetail> editDetail(const std::string& diff) {
  return AgentRequests::parseDetail("edit", nlohmann::json{{"file_path", "/w/a.c"}, {"diff", diff}}.dump(), std::nullopt, "/home/u");
}

TEST(ApprovalDiffTest, TheLowercaseEditToolsDiff) {
  // Removed and added lines of every hunk; a +++ header before the first hunk is no line.
  const auto edit = editDetail("--- a/a.c\n+++ b/a.c\n@@ -1,4 +1,5 @@\n ctx\n-one  \n-\n-two\n+uno\n+dos\n\\ No newline at end of file\n"
                               "diff --git a/b.c b/b.c\n+++ b/b.c\n@@ -9 +9 @@\n-three\n+tres\n+cuatro\n");
  ASSERT_TRUE(edit);
  const auto* e = std::get_if<ApprovalDetail::Edit>(&edit->body);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->path, "/w/a.c");
  EXPECT_EQ(e->removed, (std::vector<std::string>{"one", "two", "three"})) << "trailing blanks gone, blank lines dropped";
  EXPECT_EQ(e->added, (std::vector<std::string>{"uno", "dos", "tres"}));
  EXPECT_EQ(e->removedTotal, 3);
  EXPECT_EQ(e->addedTotal, 4);

  for (const std::string created : {"diff --git a/n.c b/n.c\nnew file mode 100644\n@@ -0,0 +1,2 @@\n+a\n+\n+b\n",
                                    "--- /dev/null\n+++ b/n.c\n@@ -0,0 +1,2 @@\n+a\n+b\n"}) {
    const auto write = editDetail(created);
    ASSERT_TRUE(write) << created;
    const auto* w = std::get_if<ApprovalDetail::Write>(&write->body);
    ASSERT_TRUE(w) << created;
    EXPECT_EQ(w->firstLines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(w->lineTotal, 2);
  }
  EXPECT_FALSE(AgentRequests::parseDetail("edit", R"({"diff":"@@\n+a\n"})", std::nullopt, "/home/u")) << "the path is required";
  const auto empty = AgentRequests::parseDetail("edit", R"({"file_path":"/w/a.c","diff":7})", std::nullopt, "/home/u");
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<ApprovalDetail::Edit>(empty->body).addedTotal, 0);
}

}  // namespace
