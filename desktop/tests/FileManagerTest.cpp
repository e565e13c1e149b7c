/*
 * Drives FileManager::reveal over an in-memory D-Bus, where a test decides whether ShowItems has a
 * handler. With one, the request goes out as a bus call and no folder is opened; without one,
 * reveal opens the containing folder through the injected opener. Both ways finish on the loop, so
 * each test runs it until idle before looking at calls, opened folders, log lines or the answer.
 */
#include <gtest/gtest.h>

#include "desktop/FileManager.hpp"
#include "platform/Clock.hpp"
#include "platform/FileURL.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {
namespace {

using platform::DBusArgs;
using platform::DBusValue;

struct FileManagerTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop, nullptr, ":1.42"};
  std::vector<std::string> opened, logs;
  // This is what the injected opener returns, so a test can make the folder fallback fail.
  bool openWorks = true;
  FileManager desktop{FileManager::Deps{&bus,
                                        [this](const std::string& url) {
                                          opened.push_back(url);
                                          return openWorks;
                                        },
                                        [this](const std::string& line) { logs.push_back(line); }, "Halvo Cloud"}};
};

TEST_F(FileManagerTest, RevealAsksTheFileManagerAndFallsBackToTheFolder) {
  bus.handle(kFileManagerName, kFileManagerName, "ShowItems", [](const platform::DBusMessage&) { return DBusArgs{}; });
  desktop.reveal("/home/ada/Kept files/Report #1.pdf");
  loop.runUntilIdle();
  auto calls = bus.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, kFileManagerPath);
  // The signature is an array of strings followed by one string, "as" and "s".
  EXPECT_EQ(calls[0].signature(), "ass");
  // The path goes out as a file URL: the space becomes %20 and # becomes %23, as a bare # would
  // begin a fragment and cut the name short.
  EXPECT_EQ(calls[0].args[0], DBusValue::array("s", {DBusValue("file:///home/ada/Kept%20files/Report%20%231.pdf")}));
  EXPECT_TRUE(opened.empty());

  // Several files are shown selected in one window.
  desktop.reveal(std::vector<std::filesystem::path>{"/home/ada/a.txt", "/home/ada/b.txt"});
  loop.runUntilIdle();
  calls = bus.calls();
  // Two files add one call, not two; both URLs travel in the same array.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args[0], DBusValue::array("s", {DBusValue("file:///home/ada/a.txt"), DBusValue("file:///home/ada/b.txt")}));

  // This bus has no ShowItems handler, so the call fails and the fallback runs.
  platform::InMemoryDBus empty(loop);
  FileManager bare{FileManager::Deps{&empty, [this](const std::string& url) { opened.push_back(url); return openWorks; },
                                     [this](const std::string& line) { logs.push_back(line); }, "Halvo Cloud"}};
  bare.reveal("/home/ada/a b/c.txt");
  loop.runUntilIdle();
  // The folder is opened, not the file, and its own space is encoded too. The list holds this one
  // entry because the calls above opened nothing.
  EXPECT_EQ(opened, std::vector<std::string>{"file:///home/ada/a%20b"});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].ends_with("opened its folder")) << logs[0];
}

// Whoever asked hears whether anything showed the file: the file manager, else its folder.
TEST_F(FileManagerTest, RevealAnswersWhetherAnythingShowedTheFile) {
  // In the first row the folder would not open, so a true answer can only come from the file
  // manager.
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
    FileManager shows{FileManager::Deps{&session, [this](const std::string&) { return openWorks; }, {}, "Halvo Cloud"}};
    // An optional tells a callback that was not run from one that answered false, which matters
    // for the "neither" row.
    std::optional<bool> answer;
    shows.reveal("/home/ada/a.txt", [&answer](bool shown) { answer = shown; });
    loop.runUntilIdle();
    EXPECT_EQ(answer, c.shown);
  }
}

}  // namespace
}  // namespace halvo::test
