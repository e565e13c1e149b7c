#include <gtest/gtest.h>

#include "cloud/CloudDesktop.hpp"
#include "platform/Clock.hpp"
#include "platform/FileURL.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {
namespace {

using platform::DBusArgs;
using platform::DBusValue;

struct CloudDesktopTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop, nullptr, ":1.42"};
  std::vector<std::string> opened, logs;
  bool openWorks = true;
  CloudDesktop desktop{CloudDesktop::Deps{&bus,
                                          [this](const std::string& url) {
                                            opened.push_back(url);
                                            return openWorks;
                                          },
                                          [this](const std::string& line) { logs.push_back(line); },
                                          [] { return std::string("tok1"); }}};

  std::optional<CloudPicked> pick() {
    std::optional<CloudPicked> out;
    platform::spawn(loop, cloudPickToKeep(desktop), [&](CloudPicked picked) { out = std::move(picked); });
    loop.runUntilIdle();
    return out;
  }
  void answerChooser(std::uint32_t code, std::vector<std::string> uris) {
    std::vector<DBusValue> items(uris.begin(), uris.end());
    bus.deliver({.sender = ":1.7", .path = "/org/freedesktop/portal/desktop/request/1_42/tok1",
                 .interface = kPortalRequest, .member = "Response",
                 .args = {code, DBusValue::dictionary({{"uris", DBusValue::variant(DBusValue::array("s", items))}})}});
  }
};

TEST_F(CloudDesktopTest, RevealAsksTheFileManagerAndFallsBackToTheFolder) {
  bus.handle(kFileManagerName, kFileManagerName, "ShowItems", [](const platform::DBusMessage&) { return DBusArgs{}; });
  desktop.reveal("/home/ada/Kept files/Report #1.pdf");
  loop.runUntilIdle();
  auto calls = bus.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, kFileManagerPath);
  EXPECT_EQ(calls[0].signature(), "ass");
  EXPECT_EQ(calls[0].args[0], DBusValue::array("s", {DBusValue("file:///home/ada/Kept%20files/Report%20%231.pdf")}));
  EXPECT_TRUE(opened.empty());

  // Several files are shown selected in one window.
  desktop.reveal(std::vector<std::filesystem::path>{"/home/ada/a.txt", "/home/ada/b.txt"});
  loop.runUntilIdle();
  calls = bus.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args[0], DBusValue::array("s", {DBusValue("file:///home/ada/a.txt"), DBusValue("file:///home/ada/b.txt")}));

  platform::InMemoryDBus empty(loop);
  CloudDesktop bare{CloudDesktop::Deps{&empty, [this](const std::string& url) { opened.push_back(url); return openWorks; },
                                       [this](const std::string& line) { logs.push_back(line); }, {}}};
  bare.reveal("/home/ada/a b/c.txt");
  loop.runUntilIdle();
  EXPECT_EQ(opened, std::vector<std::string>{"file:///home/ada/a%20b"});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].ends_with("opened its folder")) << logs[0];
}

// Whoever asked hears whether anything showed the file: the file manager, else its folder.
TEST_F(CloudDesktopTest, RevealAnswersWhetherAnythingShowedTheFile) {
  struct Case {
    const char* what;
    bool fileManager, folderOpens, shown;
  } cases[] = {{"the file manager", true, false, true}, {"its folder", false, true, true}, {"neither", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::InMemoryDBus session(loop);
    if (c.fileManager)
      session.handle(kFileManagerName, kFileManagerName, "ShowItems", [](const platform::DBusMessage&) { return DBusArgs{}; });
    openWorks = c.folderOpens;
    CloudDesktop shows{CloudDesktop::Deps{&session, [this](const std::string&) { return openWorks; }, {}, {}}};
    std::optional<bool> answer;
    shows.reveal("/home/ada/a.txt", [&answer](bool shown) { answer = shown; });
    loop.runUntilIdle();
    EXPECT_EQ(answer, c.shown);
  }
}

TEST_F(CloudDesktopTest, PickToKeepReadsThePortalsAnswer) {
  bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [this](const platform::DBusMessage& call) {
    EXPECT_EQ(call.args[2].lookup("accept_label")->text(), "Keep in Cloud");
    EXPECT_EQ(call.args[2].lookup("multiple")->boolean(), true);
    EXPECT_EQ(call.args[2].lookup("handle_token")->text(), "tok1");
    answerChooser(0, {"file:///home/ada/a%20b.txt", "file:///home/ada/Photos", "https://example.com/x", "file://other/x"});
    return DBusArgs{platform::DBusObjectPath{"/org/freedesktop/portal/desktop/request/1_42/tok1"}};
  });
  auto chosen = pick();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->paths, (std::vector<std::filesystem::path>{"/home/ada/a b.txt", "/home/ada/Photos"}));
  EXPECT_FALSE(chosen->noChooser);
  EXPECT_EQ(logs.size(), 2u);  // the two places that are not files here
}

// A cancel (the portal's 1) is nothing chosen; a panel that ended otherwise (2) or a portal
// that is not there is no chooser, with its reason for the screen to say.
TEST_F(CloudDesktopTest, PickToKeepIsEmptyWhenCancelledOrWithoutAPortal) {
  struct Case {
    const char* what;
    std::uint32_t code;
    bool noChooser;
  } cases[] = {{"cancelled", 1, false}, {"ended some other way", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [this, code = c.code](const platform::DBusMessage&) {
      answerChooser(code, {"file:///home/ada/a.txt"});
      return DBusArgs{platform::DBusObjectPath{"/x"}};
    });
    auto out = pick();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->paths, std::vector<std::filesystem::path>{});
    EXPECT_EQ(out->noChooser.has_value(), c.noChooser);
  }

  platform::InMemoryDBus empty(loop);
  CloudDesktop bare{CloudDesktop::Deps{&empty, {}, [this](const std::string& line) { logs.push_back(line); }, {}}};
  std::optional<CloudPicked> out;
  platform::spawn(loop, cloudPickToKeep(bare), [&](CloudPicked picked) { out = std::move(picked); });
  loop.runUntilIdle();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->paths, std::vector<std::filesystem::path>{});
  EXPECT_TRUE(out->noChooser);
  EXPECT_TRUE(logs.back().starts_with("Halvo Cloud: no file chooser (")) << logs.back();
}

TEST_F(CloudDesktopTest, PickFolderAsksForOneFolderWhereTheRunWouldGo) {
  // The portal answers the one folder; a cancel or a non-local answer is no folder.
  struct Case {
    const char* name;
    std::uint32_t code;
    std::vector<std::string> uris;
    std::optional<std::filesystem::path> chosen;
  };
  for (const Case& c : {Case{"chosen", 0, {"file:///home/ada/Back%20ups"}, "/home/ada/Back ups"},
                        Case{"cancelled", 1, {"file:///home/ada/x"}, std::nullopt},
                        Case{"not here", 0, {"file://other/home"}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    std::optional<platform::DBusMessage> asked;
    bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [&](const platform::DBusMessage& call) {
      asked = call;
      answerChooser(c.code, c.uris);
      return DBusArgs{platform::DBusObjectPath{"/org/freedesktop/portal/desktop/request/1_42/tok1"}};
    });
    std::optional<std::optional<std::filesystem::path>> out;
    platform::spawn(loop, desktop.pickFolder("/home/ada/Downloads"),
                    [&](std::optional<std::filesystem::path> folder) { out = std::move(folder); });
    loop.runUntilIdle();
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.chosen);
    ASSERT_TRUE(asked);
    const auto& options = asked->args[2];
    EXPECT_EQ(options.lookup("directory")->boolean(), true);
    EXPECT_EQ(options.lookup("multiple")->boolean(), false);
    std::vector<DBusValue> start;
    for (unsigned char ch : std::string("/home/ada/Downloads")) start.emplace_back(std::uint8_t(ch));
    start.emplace_back(std::uint8_t(0));
    EXPECT_EQ(*options.lookup("current_folder"), DBusValue::array("y", start));
  }
}

TEST_F(CloudDesktopTest, PickFolderSaysItsOwnMessageAndWithoutAStartLeavesTheFolderToThePortal) {
  std::optional<platform::DBusMessage> asked;
  bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [&](const platform::DBusMessage& call) {
    asked = call;
    answerChooser(1, {});
    return DBusArgs{platform::DBusObjectPath{"/org/freedesktop/portal/desktop/request/1_42/tok1"}};
  });
  bool answered = false;
  platform::spawn(loop, desktop.pickFolder("", {"Halvo saves a Markdown copy of each note here."}),
                  [&](std::optional<std::filesystem::path> folder) { answered = !folder; });
  loop.runUntilIdle();
  EXPECT_TRUE(answered);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->args[1].text(), std::optional<std::string>("Halvo saves a Markdown copy of each note here."));
  EXPECT_EQ(asked->args[2].lookup("accept_label")->text(), std::optional<std::string>("Choose"));
  EXPECT_EQ(asked->args[2].lookup("current_folder"), nullptr);
}

TEST(CloudFileURL, ReadsOnlyLocalAbsoluteFiles) {
  struct Case {
    std::string url;
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"file:///a%20b/c", "/a b/c"},        {"file://localhost/x", "/x"},      {"file:///a/../b", "/b"},
      {"file://host/x", std::nullopt},      {"http:///x", std::nullopt},       {"file:///a%00b", std::nullopt},
      {"file:///a%2", std::nullopt},        {"file:///a?b", std::nullopt},     {"file:///%C3%A9", "/\u00e9"},
      {"file://" + platform::localHostName() + "/a/x", "/a/x"},  // this computer by its name
      {"file:///a%2F..%2Fb", std::nullopt},  // an escaped slash is no separator
  };
  for (const auto& c : cases) EXPECT_EQ(cloudFileURLPath(c.url), c.path) << c.url;
  EXPECT_EQ(cloudFileURLPath(*platform::fileURLOfPath("/a b/#%/é")), std::filesystem::path("/a b/#%/é"));
}

}  // namespace
}  // namespace halvo::test
