// The desktop's one file chooser: the portal's chooser answering through its request
// object, modal over its parent with its labels and filters, zenity when no portal
// answers, nothing when neither exists, for every caller (the codes, Cloud's keep and its
// folder, the notes' folder); printing a PDF through lp, answered only by lp's yes; the
// kinds of file as filters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <cairo.h>

#include "desktop/CloudDesktopFiles.hpp"
#include "desktop/CodesDesktopFiles.hpp"
#include "codes/CodesModel.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::DBusArgs;
using platform::DBusValue;

// A panel that answered, with nothing chosen.
const std::optional<std::optional<std::filesystem::path>> kCancelled{std::in_place};

// Runs work at once, on the caller's thread.
struct InlineWork final : platform::Executor {
  // The work is done when post returns, so a test has only the loop left to drain.
  void post(std::function<void()> work) override { work(); }
};

// Everything a chooser can touch is replaced here: the bus, the worker, the log, the program
// lookup and a scratch folder. Tests describe a desktop by what they register: a bus handler is a
// portal, an entry in programs is an installed tool, and neither is a bare desktop.
struct DesktopFilesTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // The bus name matters: a portal request's path holds the caller's name without its colon and
  // with dots as underscores, so :1.42 becomes the 1_42 in the paths below.
  platform::InMemoryDBus bus{loop, nullptr, ":1.42"};
  InlineWork work;
  std::vector<std::string> logs;
  std::filesystem::path dir = [] {
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/halvo-codes-files-XXXXXX";
    return std::filesystem::path(::mkdtemp(name));
  }();
  // What findProgram sees. Clearing it takes every tool off the desktop without touching the
  // scripts on disk.
  std::map<std::string, std::filesystem::path> programs;
  ~DesktopFilesTest() override { std::filesystem::remove_all(dir); }

  // Bare deps over the portal, which records each call of `method` and answers a request.
  LiveDesktopFiles::Deps portalAsking(const char* method, std::vector<platform::DBusMessage>& asked) {
    // The call gets its request path back but no Response ever follows, so the panel stays
    // unanswered. That is enough for tests that look only at what was asked.
    bus.handle(kPortalName, kPortalFileChooser, method, [&asked](const platform::DBusMessage& call) {
      asked.push_back(call);
      return DBusArgs{platform::DBusObjectPath{"/r"}};
    });
    LiveDesktopFiles::Deps d;
    d.loop = &loop;
    d.bus = &bus;
    d.work = &work;
    return d;
  }

  // The codes' panels of a chooser over `withBus`.
  std::shared_ptr<DesktopFiles> files(platform::DBus* withBus) {
    // The chooser is a temporary that is gone when this returns, so the panels it hands out have
    // to work without it.
    return LiveDesktopFiles(deps(withBus)).forCaller({"Halvo Codes"});
  }
  LiveDesktopFiles::Deps deps(platform::DBus* withBus) {
    LiveDesktopFiles::Deps d;
    d.loop = &loop;
    d.bus = withBus;
    d.work = &work;
    d.openURL = [](const std::string&) { return true; };
    d.log = [this](const std::string& l) { logs.push_back(l); };
    // Looks only in the map, so a zenity or lp installed on the machine running the tests is never
    // started.
    d.findProgram = [this](const std::string& name) -> std::optional<std::filesystem::path> {
      auto it = programs.find(name);
      return it == programs.end() ? std::nullopt : std::optional(it->second);
    };
    return d;
  }
  // The portal answers every OpenFile with `code` and `uris` through its request object,
  // recording each call.
  void portalAnswers(std::uint32_t code, std::vector<std::string> uris, std::vector<platform::DBusMessage>& asked) {
    // The handler keeps a reference to asked, so that vector must live as long as calls can
    // arrive. Tests with a vector per case register again in each pass, which replaces the
    // reference to the one before.
    bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [this, code, uris, &asked](const platform::DBusMessage& call) {
      asked.push_back(call);
      // The path is built from the caller's own token, as the portal does: token t1 gives the
      // portal path plus /request/1_42/t1. A Response sent on any other path would not belong to
      // this request.
      const std::string request = std::string(kPortalPath) + "/request/1_42/" + *call.args[2].lookup("handle_token")->text();
      std::vector<DBusValue> items(uris.begin(), uris.end());
      // Posted, so the Response goes out after this handler has returned and not from inside the
      // call. The lambda copies what it uses, since the handler's locals are gone by then.
      loop.post([this, request, code, items] {
        bus.deliver({.sender = ":1.7", .path = request, .interface = kPortalRequest, .member = "Response",
                     .args = {code, DBusValue::dictionary({{"uris", DBusValue::variant(DBusValue::array("s", items))}})}});
      });
      return DBusArgs{platform::DBusObjectPath{request}};
    });
  }
  template <class T>
  std::optional<T> run(platform::Task<T> task) {
    // Still empty when the task has not finished by the time the loop is idle, so callers assert
    // on it before reading the value.
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T value) { out = std::move(value); });
    loop.runUntilIdle();
    return out;
  }
  // A stand-in program: writes its arguments to <name>.args and prints `output`.
  void program(const std::string& name, const std::string& output, int exitCode = 0, const std::string& extra = "") {
    const auto path = dir / name;
    // The output is used as a printf format inside single quotes: a test's "a.txt\\n" reaches the
    // script as a.txt\n, and the shell's printf makes the newline. It must therefore hold no
    // single quote and no bare percent sign. The arguments file is overwritten by each run, so it
    // shows the latest one only. The stream is a temporary, closed before the script can be run.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / (name + ".args")).string() << "'\n"
                        << extra << "printf '" << output << "'\nexit " << exitCode << "\n";
    ::chmod(path.c_str(), 0755);
    // Using the same name again replaces the script, which is how a test changes a tool's answer
    // or exit code halfway.
    programs[name] = path;
  }
  std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::optional<std::optional<std::filesystem::path>> save(const std::shared_ptr<DesktopFiles>& f, const std::string& name) {
    // Two layers: the outer one is empty when the callback never ran, the inner one when it ran
    // without a file. kCancelled is the second, so a panel that hangs does not pass for a cancel.
    std::optional<std::optional<std::filesystem::path>> answer;
    f->chooseSave(name, {}, [&](std::optional<std::filesystem::path> p) { answer = p; });
    loop.runUntilIdle();
    return answer;
  }
  // Why the save panel never showed; none when it answered (a file or a cancel).
  std::optional<std::string> whyNotShown(const std::shared_ptr<DesktopFiles>& f, const std::string& name) {
    // A callback that never ran also leaves this empty, so none here proves a cancel only next to
    // a save() that returned kCancelled.
    std::optional<std::string> why;
    f->chooseSave(name, {}, [&](platform::FileChoice c) { why = c.whyNotShown; });
    loop.runUntilIdle();
    return why;
  }
};

TEST_F(DesktopFilesTest, ThePortalsChooserAnswersThroughItsRequest) {
  // Read by reference when the Response is sent, so changing it between calls changes the portal's
  // answer without a new handler.
  std::uint32_t code = 0;
  bus.handle(kPortalName, kPortalFileChooser, "SaveFile", [&](const platform::DBusMessage& call) {
    EXPECT_EQ(call.args[0].text(), "");
    EXPECT_EQ(call.args[1].text(), "Save");
    EXPECT_EQ(call.args[2].lookup("current_name")->text(), "Halvo Authenticator 2026-01-02.txt");
    EXPECT_EQ(call.args[2].lookup("accept_label")->text(), "Save");
    EXPECT_EQ(call.args[2].lookup("modal")->boolean(), true);
    const std::string token = *call.args[2].lookup("handle_token")->text();
    const std::string request = std::string(kPortalPath) + "/request/1_42/" + token;
    // request is copied because it is a local of the handler, which has returned by the time this
    // runs; code is the test's own and can stay a reference.
    loop.post([&, request] {
      bus.deliver({.sender = ":1.7", .path = request, .interface = kPortalRequest, .member = "Response",
                   .args = {code, DBusValue::dictionary({{"uris", DBusValue::variant(DBusValue::array(
                                                                      "s", {DBusValue("file:///home/ada/My%20codes.txt")}))}})}});
    });
    return DBusArgs{platform::DBusObjectPath{request}};
  });
  auto f = files(&bus);
  // The portal answers with a URI, so the %20 has to come back as a space in the path.
  EXPECT_EQ(save(f, "Halvo Authenticator 2026-01-02.txt"), std::optional(std::optional<std::filesystem::path>("/home/ada/My codes.txt")));
  // The handler still sends the same file with this code. The answer must be empty all the same:
  // the code decides, not the list.
  code = 1;  // cancelled
  EXPECT_EQ(save(f, "Halvo Authenticator 2026-01-02.txt"), kCancelled);
  EXPECT_EQ(whyNotShown(f, "Halvo Authenticator 2026-01-02.txt"), std::nullopt);
  // A plain path callback could not tell this from a cancel, so the check goes through the
  // choice's reason.
  code = 2;  // the chooser's own failure, no cancel
  EXPECT_EQ(whyNotShown(f, "Halvo Authenticator 2026-01-02.txt"), "the desktop's file chooser answered 2");
}

// A save panel allows only the type of an extension the codes know; any other extension
// leaves the panel without a type, so the person can still save.
TEST_F(DesktopFilesTest, ASavePanelAllowsOnlyTheTypeOfItsExtension) {
  std::vector<platform::DBusMessage> asked;
  auto d = portalAsking("SaveFile", asked);
  CodesSystem system;
  useDesktopFiles(system, LiveDesktopFiles(std::move(d)).forCaller({"Halvo Codes", true}));
  // The extension is given apart from the name and is joined to it: the portal is offered the name
  // ending in .halvocodes.
  system.chooseSave("Halvo Authenticator 2026-01-02", "halvocodes", [](std::optional<std::filesystem::path>) {});
  system.chooseSave("notes", "xyz", [](std::optional<std::filesystem::path>) {});
  loop.runUntilIdle();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].args[2].lookup("current_name")->text(), "Halvo Authenticator 2026-01-02.halvocodes");
  // A filter travels as a struct of its label and a list of (kind, pattern) pairs, which is why
  // the pattern is read from fields[1] of the inner struct.
  const auto* filters = asked[0].args[2].lookup("filters")->as<DBusValue::Array>();
  ASSERT_TRUE(filters && filters->items.size() == 1u);
  const auto* only = filters->items[0].as<DBusValue::Struct>();
  EXPECT_EQ(only->fields[0].text(), "Halvo backups");
  const auto* globs = only->fields[1].as<DBusValue::Array>();
  ASSERT_TRUE(globs && globs->items.size() == 1u);
  EXPECT_EQ(globs->items[0].as<DBusValue::Struct>()->fields[1].text(), "*.halvocodes");
  // The option is left out altogether, not sent as an empty list.
  EXPECT_EQ(asked[1].args[2].lookup("filters"), nullptr);
  EXPECT_EQ(LiveDesktopFiles::zenitySaveArguments("key.txt", codesSaveFilters("txt")).back(),
            "--file-filter=Plain text | *.txt");
}

// The notch's window is passed to the portal as parent, and the open label serves as both title
// and accept button.
TEST_F(DesktopFilesTest, AnOpenPanelSitsOverTheNotchWithItsLabelAndFilters) {
  std::vector<platform::DBusMessage> asked;
  auto d = portalAsking("OpenFile", asked);
  // The window number goes out in hexadecimal without its 0x: 0x3a00007 becomes x11:3a00007.
  d.parentWindow = [] { return portalParentOf(0x3a00007); };
  auto f = LiveDesktopFiles(std::move(d)).forCaller({"Halvo Codes", true});
  // Three types make two filters: the first is named for 2FAS and holds both *.2fas and *.json,
  // and data, which means any file, becomes All files.
  f->chooseOpen("Import", codesFileFilters({CodesFileType::twoFAS, CodesFileType::json, CodesFileType::data}),
               [](std::optional<std::filesystem::path>) {});
  loop.runUntilIdle();
  ASSERT_EQ(asked.size(), 1u);
  const auto& call = asked[0];
  EXPECT_EQ(call.args[0].text(), "x11:3a00007");
  EXPECT_EQ(call.args[1].text(), "Import");
  const DBusValue& options = call.args[2];
  EXPECT_EQ(options.lookup("accept_label")->text(), "Import");
  EXPECT_EQ(options.lookup("modal")->boolean(), true);
  const auto* filters = options.lookup("filters")->as<DBusValue::Array>();
  ASSERT_TRUE(filters);
  ASSERT_EQ(filters->items.size(), 2u);
  const auto* first = filters->items[0].as<DBusValue::Struct>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->fields[0].text(), "2FAS backups");
  const auto* globs = first->fields[1].as<DBusValue::Array>();
  ASSERT_TRUE(globs && globs->items.size() == 2u);
  EXPECT_EQ(globs->items[0].as<DBusValue::Struct>()->fields[1].text(), "*.2fas");
  EXPECT_EQ(globs->items[1].as<DBusValue::Struct>()->fields[1].text(), "*.json");
  EXPECT_EQ(filters->items[1].as<DBusValue::Struct>()->fields[0].text(), "All files");
  // With no window the parent is the empty string, which the portal takes as no parent.
  EXPECT_EQ(portalParentOf(std::nullopt), "");
}

// One chooser serves every caller: each names its own log lines, only the callers over the
// notch give the portal its window, and a caller gone hears no answer to what it asked.
TEST_F(DesktopFilesTest, EachCallerOfTheOneChooserHasItsNameAndItsParent) {
  std::vector<platform::DBusMessage> asked;
  auto d = deps(&bus);
  // Set once for the whole chooser. Whether it is used depends on the flag each caller brings, so
  // the second case must send an empty parent even though a window is there.
  d.parentWindow = [] { return portalParentOf(0x3a00007); };
  LiveDesktopFiles chooser(std::move(d));
  struct Case {
    LiveDesktopFiles::Caller caller;
    std::string parent;
  } cases[] = {{{"Halvo Drop", true}, "x11:3a00007"}, {{"Halvo Cloud", false}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller.logName);
    // Both vectors are shared by the cases, and the exact log comparison below would fail on the
    // line left by the caller before.
    asked.clear();
    logs.clear();
    // A web address is used on purpose: it is refused with a log line, and that line is where the
    // caller's name shows.
    portalAnswers(0, {"https://example.com/y.txt"}, asked);
    auto panels = chooser.forCaller(c.caller);
    std::optional<platform::FileChoice> chosen;
    panels->chooseOpen("Import", {}, [&](platform::FileChoice p) { chosen = std::move(p); });
    loop.runUntilIdle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0].text(), c.parent);
    // The caller is answered even though the only URI was refused; a refused place must not leave
    // it waiting.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(logs, std::vector<std::string>{c.caller.logName +
                                             ": the file chooser gave a place that is not a file on this computer"});
  }
  // Asked, then gone before the portal answers: the answer goes nowhere.
  portalAnswers(0, {"file:///home/ada/a.txt"}, asked);
  bool heard = false;
  // The panels are held by nothing but this statement, so they are gone before the loop runs and
  // the portal's Response is sent. The callback must then stay silent, as whatever it would touch
  // may be gone as well.
  chooser.forCaller({"Halvo Feedback"})->chooseOpen("Attach", {}, [&](platform::FileChoice) { heard = true; });
  loop.runUntilIdle();
  EXPECT_FALSE(heard);
}

// The chooser the Drop cards send through: several files, only this computer's counted.
TEST_F(DesktopFilesTest, ASendPanelTakesSeveralFilesOfThisComputerOnly) {
  std::vector<platform::DBusMessage> asked;
  bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [&](const platform::DBusMessage& call) {
    asked.push_back(call);
    const std::string request = std::string(kPortalPath) + "/request/1_42/" + *call.args[2].lookup("handle_token")->text();
    loop.post([&, request] {
      bus.deliver({.sender = ":1.7", .path = request, .interface = kPortalRequest, .member = "Response",
                   .args = {std::uint32_t(0),
                            DBusValue::dictionary({{"uris", DBusValue::variant(DBusValue::array(
                                                                "s", {DBusValue("file:///home/ada/report.pdf"),
                                                                      DBusValue("file://elsewhere/home/ada/x.txt"),
                                                                      DBusValue("https://example.com/y.txt"),
                                                                      DBusValue("file:///home/ada/Photos")}))}})}});
    });
    return DBusArgs{platform::DBusObjectPath{request}};
  });
  auto f = files(&bus);
  std::optional<std::vector<std::filesystem::path>> chosen;
  // Takes the list of files from the choice; the optional around it tells an empty answer from no
  // answer.
  f->chooseMany("Choose a file. It goes to moss.", "Send", {}, [&](platform::FileChoice p) { chosen = p.files; });
  loop.runUntilIdle();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args[1].text(), "Choose a file. It goes to moss.");
  EXPECT_EQ(asked[0].args[2].lookup("accept_label")->text(), "Send");
  EXPECT_EQ(asked[0].args[2].lookup("multiple")->boolean(), true);
  EXPECT_EQ(chosen, (std::vector<std::filesystem::path>{"/home/ada/report.pdf", "/home/ada/Photos"}));
  EXPECT_EQ(asked[0].args[2].lookup("filters"), nullptr);
  // One line for each dropped URI, so two of the four.
  EXPECT_EQ(std::ranges::count_if(logs, [](const std::string& l) { return l.find("not a file on this computer") != std::string::npos; }), 2);

  // No portal: zenity, one file a line; none: nothing chosen.
  platform::InMemoryDBus empty(loop);
  // The second name holds a space, so splitting the output anywhere but at line ends would break
  // it.
  program("zenity", "/home/ada/a.txt\\n/home/ada/b c.txt\\n");
  auto z = files(&empty);
  // Emptied first, or the portal's answer from above could stand in for one that never came.
  chosen.reset();
  z->chooseMany("Choose a file. It goes to moss.", "Send", {}, [&](platform::FileChoice p) { chosen = p.files; });
  loop.runUntilIdle();
  EXPECT_EQ(chosen, (std::vector<std::filesystem::path>{"/home/ada/a.txt", "/home/ada/b c.txt"}));
  EXPECT_NE(read(dir / "zenity.args").find("--multiple"), std::string::npos);
  programs.clear();
  auto none = files(&empty);
  chosen.reset();
  none->chooseMany("t", "Send", {}, [&](platform::FileChoice p) { chosen = p.files; });
  loop.runUntilIdle();
  // With neither tool the callback still runs, with an empty list.
  EXPECT_EQ(chosen, std::vector<std::filesystem::path>{});
}

// A filter's media types go to the portal as kind 1, after its globs (kind 0); zenity,
// which knows no media types, gets the globs alone.
TEST_F(DesktopFilesTest, AFilterOffersItsGlobsAndThenItsMediaTypes) {
  std::vector<platform::DBusMessage> asked;
  bus.handle(kPortalName, kPortalFileChooser, "OpenFile", [&](const platform::DBusMessage& call) {
    asked.push_back(call);
    // No Response is needed, since only the outgoing filters are looked at.
    return DBusArgs{platform::DBusObjectPath{"/r"}};
  });
  const FileFilter documents{"Documents", {"*.pdf", "*.md"}, {"application/pdf", "text/*"}};
  auto f = files(&bus);
  f->chooseMany("Pick files.", "Add context", {documents}, [](platform::FileChoice) {});
  loop.runUntilIdle();
  ASSERT_EQ(asked.size(), 1u);
  const auto* filters = asked[0].args[2].lookup("filters")->as<DBusValue::Array>();
  ASSERT_TRUE(filters && filters->items.size() == 1u);
  const auto* entries = filters->items[0].as<DBusValue::Struct>()->fields[1].as<DBusValue::Array>();
  ASSERT_TRUE(entries);
  std::vector<std::pair<std::uint32_t, std::string>> got;
  for (const auto& e : entries->items) {
    const auto* pair = e.as<DBusValue::Struct>();
    // A kind that is missing or not a number becomes the largest unsigned value through the -1, so
    // it can match neither 0 nor 1 in the comparison below.
    got.emplace_back(static_cast<std::uint32_t>(pair->fields[0].integer().value_or(-1)), pair->fields[1].text().value_or(""));
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::string>>{
                     {0, "*.pdf"}, {0, "*.md"}, {1, "application/pdf"}, {1, "text/*"}}));
  EXPECT_EQ(LiveDesktopFiles::zenityOpenArguments("Pick files.", {documents}, true).back(),
            "--file-filter=Documents | *.pdf *.md");
}

TEST_F(DesktopFilesTest, WithoutAPortalZenityAsksAndWithoutZenityNothingIsChosen) {
  // A bus with no handlers stands for a desktop where no portal answers, which is what sends the
  // chooser on to zenity.
  platform::InMemoryDBus empty(loop);
  program("zenity", "/home/ada/backup.2fas\\n");
  auto f = files(&empty);
  std::optional<std::optional<std::filesystem::path>> answer;
  f->chooseOpen("Import", {{"2FAS backups", {"*.2fas", "*.json"}}, {"All files", {"*"}}},
               [&](std::optional<std::filesystem::path> p) { answer = p; });
  loop.runUntilIdle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::filesystem::path("/home/ada/backup.2fas"));
  // The stub prints one argument a line, so this also fixes their order. Each filter is a single
  // argument, its label and globs split by a bar.
  EXPECT_EQ(read(dir / "zenity.args"),
            "--file-selection\n--title=Import\n--file-filter=2FAS backups | *.2fas *.json\n--file-filter=All files | *\n");
  // Cancelled in zenity: it ends with 1.
  program("zenity", "", 1);
  // save and whyNotShown each open a panel of their own, so the stub runs twice and the arguments
  // read below are from the second run.
  EXPECT_EQ(save(f, "key.txt"), kCancelled);
  EXPECT_EQ(whyNotShown(f, "key.txt"), std::nullopt);
  // The save panel has no title here, and zenity is told to ask before it overwrites a file.
  EXPECT_EQ(read(dir / "zenity.args"), "--file-selection\n--save\n--confirm-overwrite\n--filename=key.txt\n");
  // zenity failing (5: its time ran out, or it could not reach the display) is no cancel.
  program("zenity", "", 5);
  EXPECT_EQ(whyNotShown(f, "key.txt"), "zenity ended with 5");
  programs.clear();
  // A null bus is allowed too and goes the same way as a bus without a portal.
  auto bare = files(nullptr);
  // To a caller that wants only a path, a desktop without a chooser looks like a cancel; the
  // reason on the next line is what sets them apart.
  EXPECT_EQ(save(bare, "key.txt"), kCancelled);
  EXPECT_EQ(whyNotShown(bare, "key.txt"), "this desktop has no file chooser");
  EXPECT_EQ(logs.back(), "Halvo Codes: no file panel on this desktop (no portal and no zenity); nothing was chosen");
}

// Cloud's keep: several files, only this computer's; a cancel (the portal's 1) is nothing
// chosen, a panel that ended otherwise (2) is no chooser, with its reason for the screen.
TEST_F(DesktopFilesTest, CloudsKeepTakesThePortalsFilesAndTellsAPanelThatNeverShowed) {
  struct Case {
    const char* what;
    std::uint32_t code;
    std::vector<std::filesystem::path> paths;
    // Whether a reason must come with the empty list. It is what parts the cancelled case from the
    // last one, whose files are equally empty.
    bool notShown;
  } cases[] = {{"chosen", 0, {"/home/ada/a b.txt", "/home/ada/Photos"}, false},
               {"cancelled", 1, {}, false},
               {"ended some other way", 2, {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<platform::DBusMessage> asked;
    // The same four URIs go out with every code. With 0 the two local ones are kept and a%20b.txt
    // is decoded to a b.txt; with 1 and 2 none may come through, though they are in the answer.
    portalAnswers(c.code, {"file:///home/ada/a%20b.txt", "file:///home/ada/Photos", "https://example.com/x", "file://other/x"},
                  asked);
    auto picked = run(chooseToKeepInCloud(files(&bus)));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->files, c.paths);
    EXPECT_EQ(picked->whyNotShown.has_value(), c.notShown);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[1].text(), "Choose files to keep in Halvo Cloud.");
    EXPECT_EQ(asked[0].args[2].lookup("accept_label")->text(), "Keep in Cloud");
    EXPECT_EQ(asked[0].args[2].lookup("multiple")->boolean(), true);
    // Left out rather than sent as false: this panel picks files, and only the folder panel sets
    // the option.
    EXPECT_EQ(asked[0].args[2].lookup("directory"), nullptr);
  }
}

// A folder panel asks the portal for one folder, opened where the run would go; a cancel or
// an answer that is no folder of this computer is no folder.
TEST_F(DesktopFilesTest, AFolderPanelAsksThePortalForOneFolderWhereItStarts) {
  struct Case {
    const char* what;
    std::uint32_t code;
    // The cancelled case carries a good folder, which must be ignored because of its code; the one
    // from another host comes with code 0 and must be refused for its place.
    std::vector<std::string> uris;
    std::filesystem::path start;
    std::optional<std::filesystem::path> chosen;
  } cases[] = {{"chosen", 0, {"file:///home/ada/Back%20ups"}, "/home/ada/Downloads", "/home/ada/Back ups"},
               {"cancelled", 1, {"file:///home/ada/x"}, "/home/ada/Downloads", std::nullopt},
               {"not here", 0, {"file://other/home"}, "/home/ada/Downloads", std::nullopt},
               {"no start", 0, {"file:///home/ada"}, "", "/home/ada"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<platform::DBusMessage> asked;
    portalAnswers(c.code, c.uris, asked);
    auto folder = run(chooseFolderOf(files(&bus), c.start, cloudDownloadPrompt()));
    // Checks that the task finished. The folder inside may still be none, which is compared next.
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, c.chosen);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[1].text(), "Download everything goes in a new folder here.");
    const auto& options = asked[0].args[2];
    EXPECT_EQ(options.lookup("accept_label")->text(), "Choose");
    EXPECT_EQ(options.lookup("directory")->boolean(), true);
    EXPECT_EQ(options.lookup("multiple")->boolean(), false);
    if (c.start.empty()) {
      // The chooser's own first folder.
      EXPECT_EQ(options.lookup("current_folder"), nullptr);
    } else {
      // The start folder is sent as bytes, not as text, with a closing zero: /home/ada/Downloads
      // is 19 characters and so 20 bytes. Going through unsigned char keeps bytes above 127 from
      // turning negative.
      std::vector<DBusValue> start;
      for (unsigned char ch : c.start.string()) start.emplace_back(std::uint8_t(ch));
      start.emplace_back(std::uint8_t(0));
      // Stops the test when the option is missing, since the next line reads through the pointer.
      ASSERT_NE(options.lookup("current_folder"), nullptr);
      EXPECT_EQ(*options.lookup("current_folder"), DBusValue::array("y", start));
    }
  }
}

// Cloud's keep and its folder, and the notes' folder, went to the portal alone: where none
// answers they ask zenity as every other panel does, and only with neither is there no chooser.
TEST_F(DesktopFilesTest, WhereNoPortalAnswersTheKeepAndTheFolderPanelsAskZenity) {
  // Shared by all the panels below; only the zenity stub changes between them.
  platform::InMemoryDBus empty(loop);
  program("zenity", "/home/ada/a.txt\\n/home/ada/b c.txt\\n");
  auto picked = run(chooseToKeepInCloud(files(&empty)));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->files, (std::vector<std::filesystem::path>{"/home/ada/a.txt", "/home/ada/b c.txt"}));
  EXPECT_FALSE(picked->whyNotShown);
  // The separator argument is itself a newline, and the stub adds one after every argument, hence
  // the two at the end.
  EXPECT_EQ(read(dir / "zenity.args"),
            "--file-selection\n--title=Choose files to keep in Halvo Cloud.\n--multiple\n--separator=\n\n");

  program("zenity", "/home/ada/Back ups\\n");
  auto folder = run(chooseFolderOf(files(&empty), "/home/ada/Downloads", cloudDownloadPrompt()));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, std::filesystem::path("/home/ada/Back ups"));
  // The start folder is passed with a slash added at its end, so that zenity opens inside it and
  // does not take Downloads as a file name in its parent.
  EXPECT_EQ(read(dir / "zenity.args"),
            "--file-selection\n--directory\n--title=Download everything goes in a new folder here.\n"
            "--filename=/home/ada/Downloads/\n");
  std::optional<platform::FileChoice> notes;
  auto settings = files(&empty);
  // No start folder is given, so the arguments checked below have no --filename at all.
  settings->chooseFolder("Halvo saves a Markdown copy of each note here.", "Choose", {},
                         [&notes](platform::FileChoice c) { notes = std::move(c); });
  loop.runUntilIdle();
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->file(), std::filesystem::path("/home/ada/Back ups"));
  EXPECT_EQ(read(dir / "zenity.args"), "--file-selection\n--directory\n--title=Halvo saves a Markdown copy of each note here.\n");

  // A cancel in zenity is nothing chosen; with no zenity either, no chooser, and why.
  program("zenity", "", 1);
  picked = run(chooseToKeepInCloud(files(&empty)));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->files, std::vector<std::filesystem::path>{});
  // A cancel carries no reason, while the missing zenity further down does, although both come
  // back without files.
  EXPECT_FALSE(picked->whyNotShown);
  programs.clear();
  picked = run(chooseToKeepInCloud(files(&empty)));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->whyNotShown, "this desktop has no file chooser");
  folder = run(chooseFolderOf(files(&empty), "/home/ada", cloudDownloadPrompt()));
  ASSERT_TRUE(folder);
  // A folder answer has no room for a reason: a desktop without a chooser gives the same none as a
  // cancel.
  EXPECT_EQ(*folder, std::nullopt);
}

// The tests' chooser answers every kind of panel as it is told, and a panel that cannot show
// reaches Cloud's screen as no chooser, not as a cancel.
TEST(DesktopFilesMemory, AnswersEveryPanelAndSaysWhenNoneShows) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto memory = std::make_shared<MemoryDesktopFiles>();
  memory->answer = "/home/ada/Kept";
  std::optional<platform::FileChoice> picked;
  std::optional<std::optional<std::filesystem::path>> folder;
  // Two kinds of panel are asked before the loop runs, and the one stored answer serves both.
  platform::spawn(loop, chooseToKeepInCloud(memory), [&](platform::FileChoice p) { picked = std::move(p); });
  platform::spawn(loop, chooseFolderOf(memory, "/home/ada", {"Pick one.", "Choose"}),
                  [&](std::optional<std::filesystem::path> f) { folder = std::move(f); });
  loop.runUntilIdle();
  EXPECT_EQ(picked, platform::FileChoice(std::filesystem::path("/home/ada/Kept")));
  EXPECT_EQ(folder, std::optional(std::optional<std::filesystem::path>("/home/ada/Kept")));
  // Each ask is kept in order with its kind, title, filters and, for a folder, the place it starts
  // at.
  EXPECT_EQ(memory->asked, (std::vector<MemoryDesktopFiles::Ask>{{"files", "Choose files to keep in Halvo Cloud.", {}},
                            {"folder", "Pick one.", {}, "/home/ada"}}));
  // The stored answer is still set, so the checks below also show that a reason wins over it and
  // no file slips through.
  memory->whyNotShown = "no panel here";
  platform::spawn(loop, chooseToKeepInCloud(memory), [&](platform::FileChoice p) { picked = std::move(p); });
  loop.runUntilIdle();
  EXPECT_EQ(picked, platform::FileChoice::notShown("no panel here"));
  std::optional<platform::FileChoice> opened;
  memory->chooseOpen("Import", {}, [&](platform::FileChoice c) { opened = std::move(c); });
  // The loop is not run in between: this chooser calls back before chooseOpen returns.
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->whyNotShown, "no panel here");
  EXPECT_EQ(opened->file(), std::nullopt);
}

// One callback serves three prints, so the list of answers also shows that each print answers
// exactly once and in turn.
TEST_F(DesktopFilesTest, APrintCountsAsSentOnlyWhenLpTookIt) {
  std::vector<bool> answers;
  auto tell = [&](bool taken) { answers.push_back(taken); };
  // The stub copies its first argument, the page, while it runs. The test reads that copy and so
  // does not depend on how long the printed file is kept.
  program("lp", "request id is p-1\\n", 0, "cp \"$1\" '" + (dir / "printed.pdf").string() + "'\n");
  // Printing needs only the lp program, so a chooser without a bus will do.
  auto f = files(nullptr);
  f->print("Halvo Authenticator recovery key\n\nABCD-EFGH\n", tell);
  loop.runUntilIdle();
  // The first five bytes of every PDF, enough to show that lp was given a page and not the bare
  // text.
  EXPECT_EQ(read(dir / "printed.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(logs.back(), "Halvo Codes: sent to the printer");
  // lp refusing the job (no printer, say) answers false.
  program("lp", "lp: Error - No default destination.\\n", 1);
  f->print("x", tell);
  loop.runUntilIdle();
  EXPECT_EQ(logs.back(), "Halvo Codes: lp refused the page");
  // The same panels object is used throughout, so this check shows that lp is looked up for each
  // print and not once at the start.
  programs.clear();
  f->print("x", tell);
  loop.runUntilIdle();
  EXPECT_EQ(logs.back(), "Halvo Codes: nothing printed (this desktop has no lp)");
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

// The printed page is the text view itself; its lines break at spaces within its width.
TEST_F(DesktopFilesTest, APrintedPageIsTheTextViewWithItsLinesWrapped) {
  ASSERT_TRUE(LiveDesktopFiles::writePDF("Halvo Authenticator recovery key\n", dir / "page.pdf"));
  // The page size in points, 72 to the inch: 468 by 648 is 6.5 by 9 inches. The search is on the
  // file's raw text, so the spaces inside the brackets count.
  EXPECT_NE(read(dir / "page.pdf").find("/MediaBox [ 0 0 468 648 ]"), std::string::npos);

  // Stands in for measuring with a font, so that the width of 10 passed below means ten characters
  // and the breaks can be counted by hand.
  auto width = [](const std::string& line) { return static_cast<double>(line.size()); };  // one per character
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // In the first case "Keep this" is 9 wide and the next word would make it 19, so the line ends
  // there. An empty line between two newlines is kept as a line of its own, while an empty text
  // gives no lines.
  const Case cases[] = {
      {"Keep this somewhere safe", {"Keep this", "somewhere", "safe"}},
      {"ABCD-EFGH\n\nKeep it", {"ABCD-EFGH", "", "Keep it"}},
      {"ABCDEFGHIJKLM", {"ABCDEFGHIJ", "KLM"}},  // a word wider than a line is cut
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LiveDesktopFiles::wrappedLines(c.text, 10, width), c.lines) << c.text;
}

// The image chooser offers PNG and JPEG, and both read; a transparent ground reads as white.
TEST_F(DesktopFilesTest, ImagesOfTheChoosersKindsRead) {
  // A new image surface starts fully transparent, so filling the left 4 of its 8 columns leaves
  // both kinds of pixel in one small picture.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, 0, 0, 4, 4);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);  // the right half stays transparent
  cairo_destroy(cr);
  const auto png = dir / "code.png";
  ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  // Made from the PNG just written. JPEG has no transparency, so here the ground has to turn white
  // on the way into the file.
  auto jpeg = platform::reencodedPictureFile(png.string(), platform::PictureFormat::jpeg);
  ASSERT_TRUE(jpeg);
  // The stream is a temporary and closes at the end of the statement, so the whole file is on disk
  // before it is read back.
  std::ofstream(dir / "code.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()),
                                                          static_cast<std::streamsize>(jpeg->size()));
  for (const char* name : {"code.png", "code.jpg"}) {
    SCOPED_TRACE(name);
    auto image = readCodesImage(dir / name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 4);
    // Index 0 is in the black half and index 7 is the last column of the top row. The limits are
    // loose because JPEG does not give back exact black and white.
    EXPECT_LT(image->pixels[0], 40);    // ink
    EXPECT_GT(image->pixels[7], 215);   // paper
  }
  // The name says JPEG but the bytes do not: the reader has to return nothing instead of a
  // picture.
  std::ofstream(dir / "words.jpg") << "not a picture";
  EXPECT_FALSE(readCodesImage(dir / "words.jpg"));
}

TEST(CodesDesktopFilesKinds, FiltersAndSaveNames) {
  struct Case {
    std::vector<CodesFileType> types;
    std::vector<FileFilter> filters;
  };
  const FileFilter any{"All files", {"*"}};
  // Backups of other programs, and an import of unknown kind, also offer All files, since their
  // files may carry another extension. The program's own backups offer just their own. With data
  // as the only type the list is empty, while beside other types it becomes the All files entry.
  const std::vector<Case> cases{
      {{CodesFileType::image}, {{"Images", {"*.png", "*.jpg", "*.jpeg"}}}},
      {CodesModel::importFileTypes(CodesFailure::Backup::twoFAS), {{"2FAS backups", {"*.2fas", "*.json"}}, any}},
      {CodesModel::importFileTypes(CodesFailure::Backup::aegis), {{"JSON", {"*.json"}}, any}},
      {CodesModel::importFileTypes(std::nullopt), {{"Plain text", {"*.txt"}}, any}},
      {CodesModel::importFileTypes(CodesFailure::Backup::halvo), {{"Halvo backups", {"*.halvocodes"}}}},
      {{CodesFileType::passwordsExport}, {{"Password exports", {"*.csv", "*.json", "*.1pux"}}}},
      {{CodesFileType::data}, {}},  // any file: no filter at all
  };
  // The message guards against the last case, whose list is empty and has no first filter to name.
  for (const auto& c : cases) EXPECT_EQ(codesFileFilters(c.types), c.filters) << (c.filters.empty() ? "" : c.filters[0].name);
  auto memory = std::make_shared<MemoryDesktopFiles>();
  memory->answer = "/tmp/x.txt";
  CodesSystem system;
  useDesktopFiles(system, memory);
  std::optional<std::filesystem::path> got;
  // The first name has no extension and gets .txt added; the second already ends in it and must
  // not become .txt.txt.
  system.chooseSave("Halvo Authenticator 2026-01-02", "txt", [&](std::optional<std::filesystem::path> p) { got = p; });
  system.chooseSave("Halvo Authenticator recovery key.txt", "txt", [](std::optional<std::filesystem::path>) {});
  system.chooseFile({CodesFileType::halvoCodes}, "Import", [](std::optional<std::filesystem::path>) {});
  // There is no loop in this test, so the answer has to arrive during the chooseSave call itself.
  EXPECT_EQ(got, std::filesystem::path("/tmp/x.txt"));
  ASSERT_EQ(memory->asked.size(), 3u);
  EXPECT_EQ(memory->asked[0].title, "Halvo Authenticator 2026-01-02.txt");
  EXPECT_EQ(memory->asked[1].title, "Halvo Authenticator recovery key.txt");
  EXPECT_EQ(memory->asked[0].filters, (std::vector<FileFilter>{{"Plain text", {"*.txt"}}}));
  EXPECT_EQ(memory->asked[2], (MemoryDesktopFiles::Ask{"open", "Import", {{"Halvo backups", {"*.halvocodes"}}}}));
}

}  // namespace
}  // namespace halvo
