// The codes feature's desktop files: the portal's chooser answering through its request
// object, zenity when no portal answers, nothing when neither exists; printing a PDF
// through lp; the kinds of file as globs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/CodesDesktopFiles.hpp"
#include "cloud/CloudDesktop.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::DBusArgs;
using platform::DBusValue;

// A panel that answered, with nothing chosen.
const std::optional<std::optional<std::filesystem::path>> kCancelled{std::in_place};

// Runs work at once, on the caller's thread.
struct InlineWork final : platform::Executor {
  void post(std::function<void()> work) override { work(); }
};

// Members are built in the order written and torn down in reverse: the loop takes the clock and
// the bus takes the loop, so that order has to stay. The objects made by files() hold plain
// pointers to these members and must not outlive the fixture.
struct CodesDesktopFilesTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // The bus name matters to the portal test: ":1.42" without its colon and with the dot as an
  // underscore gives the "1_42" in the request's path.
  platform::InMemoryDBus bus{loop, nullptr, ":1.42"};
  InlineWork work;
  std::vector<std::string> logs;
  // mkdtemp writes the folder's final name over the six X's, so it needs a writable array, not a
  // string literal.
  std::filesystem::path dir = [] {
    char name[] = "/tmp/halvo-codes-files-XXXXXX";
    return std::filesystem::path(::mkdtemp(name));
  }();
  // The only programs a test can find. It starts empty, so a real zenity or lp on the machine is
  // not picked up, and clearing it mid-test makes them vanish.
  std::map<std::string, std::filesystem::path> programs;
  ~CodesDesktopFilesTest() override { std::filesystem::remove_all(dir); }

  LiveCodesDesktopFiles files(platform::DBus* withBus) {
    LiveCodesDesktopFiles::Deps d;
    d.loop = &loop;
    d.bus = withBus;
    d.work = &work;
    d.openURL = [](const std::string&) { return true; };
    d.log = [this](const std::string& l) { logs.push_back(l); };
    d.findProgram = [this](const std::string& name) -> std::optional<std::filesystem::path> {
      auto it = programs.find(name);
      return it == programs.end() ? std::nullopt : std::optional(it->second);
    };
    return LiveCodesDesktopFiles(std::move(d));
  }
  // A stand-in program: writes its arguments to <name>.args and prints `output`.
  void program(const std::string& name, const std::string& output, int exitCode = 0, const std::string& extra = "") {
    // `output` becomes the format of a single-quoted shell printf: a caller's "\\n" reaches the
    // script as \n and prints a newline, while a percent sign or a single quote would not print as
    // written. `extra` runs after the arguments are recorded and before the output.
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / (name + ".args")).string() << "'\n"
                        << extra << "printf '" << output << "'\nexit " << exitCode << "\n";
    ::chmod(path.c_str(), 0755);
    programs[name] = path;
  }
  std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The outer optional stays empty if the callback never ran; the inner one is empty if it ran
  // with nothing chosen. Comparing with kCancelled therefore also proves that an answer came.
  std::optional<std::optional<std::filesystem::path>> save(LiveCodesDesktopFiles& f, const std::string& name) {
    std::optional<std::optional<std::filesystem::path>> answer;
    f.chooseSave(name, [&](std::optional<std::filesystem::path> p) { answer = p; });
    loop.runUntilIdle();
    return answer;
  }
};

TEST_F(CodesDesktopFilesTest, ThePortalsChooserAnswersThroughItsRequest) {
  std::uint32_t code = 0;
  bus.handle(kPortalName, kPortalFileChooser, "SaveFile", [&](const platform::DBusMessage& call) {
    EXPECT_EQ(call.args[2].lookup("current_name")->text(), "Halvo Authenticator 2026-01-02.txt");
    const std::string token = *call.args[2].lookup("handle_token")->text();
    const std::string request = std::string(kPortalPath) + "/request/1_42/" + token;
    // Posted, so the response arrives after this handler has returned the request's path.
    // `request` is copied because the local is gone by then; `code` is a reference, so setting it
    // to 1 later changes the second answer.
    loop.post([&, request] {
      bus.deliver({.sender = ":1.7", .path = request, .interface = kPortalRequest, .member = "Response",
                   .args = {code, DBusValue::dictionary({{"uris", DBusValue::variant(DBusValue::array(
                                                                      "s", {DBusValue("file:///home/ada/My%20codes.txt")}))}})}});
    });
    return DBusArgs{platform::DBusObjectPath{request}};
  });
  auto f = files(&bus);
  EXPECT_EQ(save(f, "Halvo Authenticator 2026-01-02.txt"), std::optional(std::optional<std::filesystem::path>("/home/ada/My codes.txt")));
  code = 1;  // cancelled
  // The response still carries the file's address here, so the code 1 alone has to make it a
  // cancel.
  EXPECT_EQ(save(f, "Halvo Authenticator 2026-01-02.txt"), kCancelled);
}

TEST_F(CodesDesktopFilesTest, WithoutAPortalZenityAsksAndWithoutZenityNothingIsChosen) {
  platform::InMemoryDBus empty(loop);
  program("zenity", "/home/ada/backup.2fas\\n");
  auto f = files(&empty);
  std::optional<std::optional<std::filesystem::path>> answer;
  f.chooseOpen("Import", {"*.2fas", "*.json"}, [&](std::optional<std::filesystem::path> p) { answer = p; });
  loop.runUntilIdle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::filesystem::path("/home/ada/backup.2fas"));
  EXPECT_EQ(read(dir / "zenity.args"), "--file-selection\n--title=Import\n--file-filter=Import | *.2fas *.json\n");
  // Cancelled in zenity: it ends with 1.
  program("zenity", "", 1);
  EXPECT_EQ(save(f, "key.txt"), kCancelled);
  EXPECT_EQ(read(dir / "zenity.args"), "--file-selection\n--save\n--confirm-overwrite\n--filename=key.txt\n");
  programs.clear();
  // With neither a bus nor a program the callback must still run, with an empty path.
  auto bare = files(nullptr);
  EXPECT_EQ(save(bare, "key.txt"), kCancelled);
  EXPECT_EQ(logs.back(), "Halvo Codes: no file panel on this desktop (no portal and no zenity); nothing was chosen");
}

TEST_F(CodesDesktopFilesTest, PrintingHandsLpAPdf) {
  program("lp", "request id is p-1\\n", 0, "cp \"$1\" '" + (dir / "printed.pdf").string() + "'\n");
  auto f = files(nullptr);
  f.print("Halvo Authenticator recovery key\n\nABCD-EFGH\n");
  // Read without running the loop: InlineWork finishes posted work inside post().
  EXPECT_EQ(read(dir / "printed.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(logs.back(), "Halvo Codes: sent to the printer");
  programs.clear();
  f.print("x");
  EXPECT_EQ(logs.back(), "Halvo Codes: nothing printed (this desktop has no lp)");
}

TEST(CodesDesktopFilesKinds, GlobsAndSaveNames) {
  EXPECT_EQ(codesFilePatterns({CodesFileType::image}), (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg"}));
  EXPECT_EQ(codesFilePatterns({CodesFileType::twoFAS, CodesFileType::json}), (std::vector<std::string>{"*.2fas", "*.json"}));
  // One kind that admits any file empties the whole list; the "*.json" of its neighbour is not
  // kept.
  EXPECT_TRUE(codesFilePatterns({CodesFileType::json, CodesFileType::data}).empty());  // any file
  auto memory = std::make_shared<MemoryCodesDesktopFiles>();
  memory->answer = "/tmp/x.txt";
  CodesSystem system;
  useDesktopFiles(system, memory);
  std::optional<std::filesystem::path> got;
  system.chooseSave("Halvo Authenticator 2026-01-02", "txt", [&](std::optional<std::filesystem::path> p) { got = p; });
  // This name already ends in ".txt" and must not get a second one, whereas the name before it has
  // the ending added.
  system.chooseSave("Halvo Authenticator recovery key.txt", "txt", [](std::optional<std::filesystem::path>) {});
  system.chooseFile({CodesFileType::halvoCodes}, "Import", [](std::optional<std::filesystem::path>) {});
  EXPECT_EQ(got, std::filesystem::path("/tmp/x.txt"));
  ASSERT_EQ(memory->asked.size(), 3u);
  EXPECT_EQ(memory->asked[0].title, "Halvo Authenticator 2026-01-02.txt");
  EXPECT_EQ(memory->asked[1].title, "Halvo Authenticator recovery key.txt");
  EXPECT_EQ(memory->asked[2], (MemoryCodesDesktopFiles::Ask{"open", "Import", {"*.halvocodes"}}));
}

}  // namespace
}  // namespace halvo
