/*
 * Runs the installers and removers of the agents' hooks against a temporary home and reads the
 * resulting files back as JSON. The merge tests check that a repeated install adds nothing, that a
 * user's own entries survive both install and removal, and that a settings file which is not a
 * JSON object stays as it was. Later tests reach the same installers through the prompt switch and
 * the team enforcer, where the stored setting and the team's rules decide whether the hooks stay.
 * Codex and Copilot need their folders in the home first, because their installers write nothing
 * without them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "features/agents/AgentHooks.hpp"
#include "features/agents/AgentSettingsFile.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "platform/Paths.hpp"

#include <map>

using namespace halvo;
using namespace halvo::testing;
using nlohmann::json;

namespace {

class AgentHooksInstall : public ::testing::Test {
 protected:
  TempAgentHome home;
  // Refers into home, so home has to be declared before it: members are initialized in the order
  // of their declaration.
  const AgentPaths& paths = home.paths;
  // The parse throws on text that is not JSON, so this is for the tests that expect a valid file.
  json settings() { return json::parse(readText(paths.zeruziSettings())); }
  // An entry such as a user adds by hand. It is compared whole after a merge, so a changed field
  // or a changed place in the array both show.
  static json userEntry() {
    return json{{"matcher", "Bash"}, {"hooks", json::array({json{{"type", "command"}, {"command", "my-linter"}}})}};
  }
};

TEST_F(AgentHooksInstall, ZeruziMergeKeepsTheUsersEntriesAndMakesOneBackup) {
  const json original = {{"model", "big"}, {"hooks", {{"PreToolUse", json::array({userEntry()})}, {"Stop", json::array()}}}};
  writeText(paths.zeruziSettings(), original.dump());
  ::chmod(paths.zeruziSettings().c_str(), 0600);
  ASSERT_TRUE(installZeruziApprovalHooks(paths));
  // The second install must recognise its own entry, and it must not renew the backup: by now the
  // settings file already holds the first install's hooks, so a new copy would lose the user's
  // original.
  ASSERT_TRUE(installZeruziApprovalHooks(paths));
  json s = settings();
  EXPECT_EQ(s["model"], "big");
  ASSERT_EQ(s["hooks"]["PreToolUse"].size(), 2u) << "never duplicated";
  EXPECT_EQ(s["hooks"]["PreToolUse"][0], userEntry());
  const auto& mine = s["hooks"]["PreToolUse"][1];
  EXPECT_EQ(mine["matcher"], "Bash|Edit|Write|MultiEdit|NotebookEdit|WebFetch|WebSearch|AskUserQuestion");
  EXPECT_EQ(mine["hooks"][0]["timeout"], 86400);
  // The single quotes keep a script path with blanks in it together as one argument of sh.
  EXPECT_EQ(mine["hooks"][0]["command"], "sh '" + (paths.approvalsFolder() / "pretooluse.sh").string() + "'");
  EXPECT_EQ(s["hooks"]["PostToolUse"][0]["hooks"][0]["timeout"], 10);
  EXPECT_TRUE(isZeruziApprovalHookInstalled(paths));
  EXPECT_EQ(installedApprovalHookTimeout(paths), 86400);
  EXPECT_EQ(json::parse(readText(paths.zeruziBackup())), original) << "the backup is the first version";
  struct stat st {};
  ::stat(paths.zeruziSettings().c_str(), &st);
  // The mode was narrowed to 0600 before the install. A rewrite through a new file with default
  // permissions would open the settings to other users and show up here.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its mode";
  struct stat script {};
  ::stat((paths.approvalsFolder() / "pretooluse.sh").c_str(), &script);
  EXPECT_EQ(script.st_mode & 0777, 0755u);

  ASSERT_TRUE(uninstallZeruziApprovalHooks(paths));
  s = settings();
  // Removal takes out the installed entry and nothing else in the array. PostToolUse held no entry
  // of the user's, so its key goes with its last entry.
  EXPECT_EQ(s["hooks"]["PreToolUse"], json::array({userEntry()}));
  EXPECT_FALSE(s["hooks"].contains("PostToolUse"));
  EXPECT_FALSE(isZeruziApprovalHookInstalled(paths));
  EXPECT_EQ(json::parse(readText(paths.zeruziBackup())), original);
}

TEST_F(AgentHooksInstall, UninstallOfTheOnlyEntriesLeavesNoEmptyHooks) {
  ASSERT_TRUE(installZeruziApprovalHooks(paths));
  EXPECT_FALSE(std::filesystem::exists(paths.zeruziBackup())) << "no file, no backup";
  ASSERT_TRUE(uninstallZeruziApprovalHooks(paths));
  // The file itself stays and holds {}. The emptied event arrays and then the emptied hooks object
  // are dropped, so an install and a removal leave no trace in the settings.
  EXPECT_EQ(settings(), json::object());
}

TEST_F(AgentHooksInstall, ASettingsFileThatIsNotAnObjectIsLeftAlone) {
  // Text that does not parse and JSON of the wrong type take the same path.
  for (const std::string text : {"{ broken", "[1,2]"}) {
    writeText(paths.zeruziSettings(), text);
    EXPECT_FALSE(installZeruziApprovalHooks(paths));
    EXPECT_FALSE(installZeruziEventsHook(paths));
    // Installing fails on such a file, but removing counts as done. Neither of them writes, and no
    // backup appears.
    EXPECT_TRUE(uninstallZeruziApprovalHooks(paths));
    EXPECT_EQ(readText(paths.zeruziSettings()), text);
    EXPECT_FALSE(std::filesystem::exists(paths.zeruziBackup()));
  }
  writeText(paths.codexHooksFile(), "not json");
  EXPECT_FALSE(installCodexHooks(paths));
  EXPECT_EQ(readText(paths.codexHooksFile()), "not json");
}

// A settings file past the limit is not read at all: it reads as no hook and is left as it is.
TEST_F(AgentHooksInstall, AHugeSettingsFileIsNeitherReadNorTouched) {
  writeText(paths.zeruziSettings(), "{}");
  // Growing the file pads it with zero bytes, which gives one byte past the limit without
  // composing a text of that size.
  std::filesystem::resize_file(paths.zeruziSettings(), settingsFileLimitBytes + 1);
  EXPECT_EQ(readSettingsFile(paths.zeruziSettings()).state, SettingsRead::State::invalid);
  EXPECT_FALSE(isZeruziApprovalHookInstalled(paths));
  EXPECT_FALSE(installZeruziApprovalHooks(paths));
  EXPECT_EQ(std::filesystem::file_size(paths.zeruziSettings()), settingsFileLimitBytes + 1);
  EXPECT_FALSE(std::filesystem::exists(paths.zeruziBackup()));
  // Back under the limit it is read as usual.
  writeText(paths.zeruziSettings(), "{}");
  EXPECT_EQ(readSettingsFile(paths.zeruziSettings()).state, SettingsRead::State::object);
}

TEST_F(AgentHooksInstall, ASymlinkedSettingsFileIsWrittenAtItsTarget) {
  const auto real = home.root / "dotfiles" / "zeruzi.json";
  writeText(real, R"({"theme":"dark"})");
  std::filesystem::create_directories(paths.zeruziSettings().parent_path());
  std::filesystem::create_symlink(real, paths.zeruziSettings());
  ASSERT_TRUE(installZeruziApprovalHooks(paths));
  // Writing a temporary file and renaming it over the link would replace the link and leave the
  // real file without the hooks, so both the link and its target are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(paths.zeruziSettings()));
  auto s = json::parse(readText(real));
  EXPECT_EQ(s["theme"], "dark");
  EXPECT_TRUE(s["hooks"].contains("PreToolUse"));
}

TEST_F(AgentHooksInstall, EventsHookIsAddedOnceAndStaysOnUninstall) {
  ASSERT_TRUE(installZeruziEventsHook(paths));
  ASSERT_TRUE(installZeruziEventsHook(paths));
  auto s = settings();
  ASSERT_EQ(s["hooks"]["Notification"].size(), 1u);
  EXPECT_FALSE(s["hooks"]["Notification"][0].contains("matcher"));
  // The command writes the Unix time and a blank, copies the hook's JSON from standard input and
  // ends the line. That is the form AgentEvents::parseLine takes apart.
  EXPECT_EQ(s["hooks"]["Notification"][0]["hooks"][0]["command"],
            "{ printf '%s ' \"$(date +%s)\"; cat; echo; } >> '" + paths.eventsFile().string() + "'");
  ASSERT_TRUE(installAllAgentHooks(paths));
  ASSERT_TRUE(removeAllAgentHooks(paths));
  // removeAllAgentHooks leaves the events hook in place, so it is still found after a full round
  // of installing and removing.
  EXPECT_TRUE(isZeruziEventsHookInstalled(paths));
}

TEST_F(AgentHooksInstall, CodexFourEventsMergedAndRemoved) {
  EXPECT_TRUE(installCodexHooks(paths)) << "no Codex: nothing to install is no failure";
  EXPECT_FALSE(std::filesystem::exists(paths.codexHooksFile()));
  // Stop holds an object where an array of entries is expected. The install puts its own array
  // there, and the removal then drops the key, so x does not come back.
  writeText(paths.codexHooksFile(), json{{"hooks", {{"PreToolUse", json::array({userEntry()})}, {"Stop", {{"x", 1}}}}}}.dump());
  ASSERT_TRUE(installCodexHooks(paths));
  ASSERT_TRUE(installCodexHooks(paths));
  auto f = json::parse(readText(paths.codexHooksFile()));
  for (const char* e : {"SessionStart", "PreToolUse", "PermissionRequest", "Stop"}) {
    int mine = 0;
    // PreToolUse also holds the user's entry, so the installed ones are counted by the script path
    // in their command instead of by the array's size.
    for (const auto& entry : f["hooks"][e])
      if (entry["hooks"][0]["command"].get<std::string>().find("Halvo/approvals/codex-hook.sh") != std::string::npos) ++mine;
    EXPECT_EQ(mine, 1) << e;
  }
  EXPECT_EQ(f["hooks"]["PreToolUse"][0], userEntry());
  EXPECT_EQ(f["hooks"]["PermissionRequest"][0]["hooks"][0]["statusMessage"], "Answer on the Halvo notch");
  EXPECT_EQ(f["hooks"]["PermissionRequest"][0]["hooks"][0]["timeout"], 86400);
  EXPECT_TRUE(codexHookStatus(paths));
  ASSERT_TRUE(uninstallCodexHooks(paths));
  f = json::parse(readText(paths.codexHooksFile()));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(f, (json{{"hooks", {{"PreToolUse", json::array({userEntry()})}}}}));
  EXPECT_FALSE(codexHookStatus(paths));
}

TEST_F(AgentHooksInstall, CopilotDefinitionIsOurOwnFile) {
  EXPECT_TRUE(CopilotCLIHook::install(paths)) << "no Copilot home: nothing written";
  EXPECT_FALSE(std::filesystem::exists(paths.copilotDefinition()));
  std::filesystem::create_directories(paths.copilotHome);
  ASSERT_TRUE(CopilotCLIHook::install(paths));
  // This agent gets a whole file instead of a merge into the user's settings. A second install
  // must give the same text, and a removal deletes the file instead of editing it.
  const std::string first = readText(paths.copilotDefinition());
  ASSERT_TRUE(CopilotCLIHook::install(paths));
  EXPECT_EQ(readText(paths.copilotDefinition()), first);
  auto d = json::parse(first);
  EXPECT_EQ(d["version"], 1);
  EXPECT_EQ(d["hooks"]["permissionRequest"][0]["bash"],
            "sh '" + (paths.approvalsFolder() / "copilot-hook.sh").string() + "' permissionRequest");
  // 24 × 3600 = 86400 seconds, so the hook may wait a whole day for an answer.
  EXPECT_EQ(d["hooks"]["permissionRequest"][0]["timeoutSec"], 86400);
  EXPECT_TRUE(CopilotCLIHook::status(paths));
  ASSERT_TRUE(CopilotCLIHook::uninstall(paths));
  EXPECT_FALSE(std::filesystem::exists(paths.copilotDefinition()));
  // Someone else's definition stays.
  writeText(paths.copilotDefinition(), R"({"hooks":{"sessionStart":[{"bash":"other.sh"}]}})");
  // Ownership is judged by the content and not by the file's name. This definition runs another
  // script, so the removal reports success and leaves it.
  EXPECT_TRUE(CopilotCLIHook::uninstall(paths));
  EXPECT_TRUE(std::filesystem::exists(paths.copilotDefinition()));
}

TEST_F(AgentHooksInstall, TheSwitchInstallsEveryAgentAndTheLaunchRefreshFixesTheTimeout) {
  // With both folders there, the two agents count as present and the switch has to reach them too.
  std::filesystem::create_directories(paths.homeDirectory / ".codex");
  std::filesystem::create_directories(paths.copilotHome);
  EXPECT_FALSE(refreshAgentHooksAtLaunch(paths)) << "nothing installed: nothing refreshed";
  ASSERT_TRUE(installAllAgentHooks(paths));
  EXPECT_TRUE(isZeruziApprovalHookInstalled(paths));
  EXPECT_TRUE(isZeruziEventsHookInstalled(paths));
  EXPECT_TRUE(codexHookStatus(paths));
  EXPECT_TRUE(CopilotCLIHook::status(paths));
  EXPECT_TRUE(anyAgentHookInstalled(paths));
  auto s = settings();
  // The home had no entries of a user, so index 0 is the installed one. Its limit is set to 600 by
  // hand, and the refresh has to bring an entry that already exists back to 86400, not just add
  // missing ones.
  s["hooks"]["PreToolUse"][0]["hooks"][0]["timeout"] = 600;
  writeText(paths.zeruziSettings(), s.dump());
  EXPECT_TRUE(refreshAgentHooksAtLaunch(paths));
  EXPECT_EQ(installedApprovalHookTimeout(paths), 86400);
  ASSERT_TRUE(removeAllAgentHooks(paths));
  // The events hook survives removeAllAgentHooks, so it does not count for this answer.
  EXPECT_FALSE(anyAgentHookInstalled(paths));
}

TEST(AgentPathsTest, CopilotHomeAndProgramFolder) {
  // A leading ~ stands for the given home and an absolute path is taken as it is. An empty value
  // counts as unset and falls back to .copilot in the home.
  EXPECT_EQ(AgentPaths::copilotHomeFrom("/h", std::string("~/co")), "/h/co");
  EXPECT_EQ(AgentPaths::copilotHomeFrom("/h", std::string("")), "/h/.copilot");
  EXPECT_EQ(AgentPaths::copilotHomeFrom("/h", std::nullopt), "/h/.copilot");
  EXPECT_EQ(AgentPaths::copilotHomeFrom("/h", std::string("/x")), "/x");
  // The program's folder name is appended unless the path already ends in it: /d/Halvo stays,
  // /t/data becomes /t/data/Halvo.
  EXPECT_EQ(AgentPaths::appSupportFrom("/d/Halvo"), "/d/Halvo");
  EXPECT_EQ(AgentPaths::appSupportFrom("/t/data"), "/t/data/Halvo");
}

// The hooks' payload reader is the running program, or the AppImage it runs from (whose
// mount goes away with the process).
TEST(AgentPathsTest, TheReaderIsThisProgramOrItsImage) {
  // The suite's own scratch, never the shared /tmp.
  const platform::Paths paths(std::filesystem::temp_directory_path() / "halvo-paths-test");
  std::map<std::string, std::string> vars;
  // Reads vars by reference, so a change to the map counts at the next call without touching the
  // process's real environment.
  auto env = [&](std::string_view key) -> std::optional<std::string> {
    auto it = vars.find(std::string(key));
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  std::error_code ec;
  EXPECT_EQ(AgentPaths::fromEnvironment(paths, env).payloadReader, std::filesystem::read_symlink("/proc/self/exe", ec));
  vars["APPIMAGE"] = "/home/ann/Apps/Halvo.AppImage";
  EXPECT_EQ(AgentPaths::fromEnvironment(paths, env).payloadReader, "/home/ann/Apps/Halvo.AppImage");
  // An empty variable counts as unset, so the reader is the running program's own file again.
  vars["APPIMAGE"] = "";
  EXPECT_EQ(AgentPaths::fromEnvironment(paths, env).payloadReader, std::filesystem::read_symlink("/proc/self/exe", ec));
}

}  // namespace

#include "features/agents/AgentPromptSwitch.hpp"

namespace {

TEST(AgentPromptSwitchTest, OnInstallsEverythingAndOffLetsTheEnforcerRemoveThem) {
  TempAgentHome home;
  std::filesystem::create_directories(home.paths.homeDirectory / ".codex");
  bool stored = false;
  int changes = 0;
  std::vector<std::string> lines;
  auto sw = AgentPromptSwitch::standard(
      home.paths, [&](bool on) { stored = on; }, [&] { return stored; }, [] { return TeamPolicy{}; }, [&] { ++changes; });
  sw.log = [&](const std::string& l) { lines.push_back(l); };
  EXPECT_EQ(sw.set(true), AgentPromptSwitch::Outcome::on);
  EXPECT_TRUE(stored);
  EXPECT_TRUE(isZeruziApprovalHookInstalled(home.paths));
  EXPECT_TRUE(codexHookStatus(home.paths));
  EXPECT_EQ(lines.back(), "Halvo: answering agent prompts on the notch is on (hooks installed)");
  EXPECT_EQ(sw.set(false), AgentPromptSwitch::Outcome::off);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(isZeruziApprovalHookInstalled(home.paths)) << "no team rule needs them";
  EXPECT_FALSE(codexHookStatus(home.paths));
  // A lower bound: two switches give two notices or more, and the test does not tie itself to the
  // exact number.
  EXPECT_GE(changes, 2);
}

TEST(AgentPromptSwitchTest, AnUnwritableSettingsFileFailsAndRecordsOff) {
  TempAgentHome home;
  // An array instead of an object makes the install fail without file permissions, so the test
  // also works when run as root.
  writeText(home.paths.zeruziSettings(), "[]");
  bool stored = true;
  int enforced = 0;
  AgentPromptSwitch sw = AgentPromptSwitch::standard(home.paths, [&](bool on) { stored = on; }, [&] { return stored; },
                                                     [] { return TeamPolicy{}; }, {});
  sw.log = [](const std::string&) {};
  // The enforcement is copied out before the member is overwritten, so the counter wraps the real
  // step instead of replacing it.
  auto enforce = sw.enforce;
  sw.enforce = [&] {
    ++enforced;
    enforce();
  };
  EXPECT_EQ(sw.set(true), AgentPromptSwitch::Outcome::failed);
  // A failed switch stores off even though it was on before, and the enforcement still runs once
  // so the hooks follow the stored value.
  EXPECT_FALSE(stored);
  EXPECT_EQ(enforced, 1);
}

TEST(TeamEnforcerTest, DenyRulesKeepTheHooksAndRaiseTheFlags) {
  TempAgentHome home;
  TeamPolicy policy;
  policy.rules.push_back({"r1", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"});
  std::vector<std::string> lines;
  // The false says that answering on the notch is off, so the rule alone brings the hooks in. The
  // result tells whether hooks were installed or removed: true here, false on the next call, where
  // they are already in, and true when they go.
  EXPECT_TRUE(TeamEnforcer::syncHooks(home.paths, policy, false, [&](const std::string& l) { lines.push_back(l); }));
  EXPECT_TRUE(isZeruziApprovalHookInstalled(home.paths));
  EXPECT_TRUE(std::filesystem::exists(home.approvals() / "team-deny-active"));
  EXPECT_TRUE(std::filesystem::exists(home.approvals() / "notch-off"));
  EXPECT_EQ(lines.at(0), "Halvo team: agent hooks installed so your team's never-allow rules apply in every mode");
  using Plan = TeamEnforcement::Plan;
  // In order, the four flags line up with installing, removing, the team-deny-active file and the
  // notch-off file.
  EXPECT_EQ(TeamEnforcer::lastPlan(), (Plan{true, false, true, true}));
  EXPECT_FALSE(TeamEnforcer::syncHooks(home.paths, policy, true, [](const std::string&) {}));
  EXPECT_FALSE(std::filesystem::exists(home.approvals() / "notch-off"));
  EXPECT_EQ(TeamEnforcer::lastPlan(), (Plan{false, false, true, false})) << "each synchronisation replaces the last plan";
  // No rule left and answering off: the hooks go, and the plan says so.
  EXPECT_TRUE(TeamEnforcer::syncHooks(home.paths, TeamPolicy{}, false, [](const std::string&) {}));
  EXPECT_EQ(TeamEnforcer::lastPlan(), (Plan{false, true, false, false}));
}

// The approval hooks decide the result; a failing install stops none of the others.
TEST(AgentHooksInstallAll, EachInstallRunsWhateverTheOthersGave) {
  struct Case {
    const char* name;
    bool brokenZeruzi, brokenCodex, brokenCopilot;
  };
  const std::vector<Case> cases = {
      {"every install works", false, false, false},
      {"Zeruzi's settings are not an object", true, false, false},
      {"Codex's hooks file is not JSON", false, true, false},
      {"Codex and Copilot both fail", false, true, true},
  };
  for (const auto& c : cases) {
    TempAgentHome home;
    const AgentPaths& paths = home.paths;
    // Both agents' folders exist in each case, so a status of false can come only from what the
    // case breaks.
    std::filesystem::create_directories(paths.homeDirectory / ".codex");
    std::filesystem::create_directories(paths.copilotHome);
    if (c.brokenZeruzi) writeText(paths.zeruziSettings(), "[]");
    if (c.brokenCodex) writeText(paths.codexHooksFile(), "{\"hooks\": [cut");
    // A file where the definitions' folder goes: the definition cannot be written.
    if (c.brokenCopilot) writeText(paths.copilotHome / "hooks", "not a folder");
    // In the last case two of the installs fail and the result is still true. The two statuses
    // below show that the others ran all the same.
    EXPECT_EQ(installAllAgentHooks(paths), !c.brokenZeruzi) << c.name;
    EXPECT_EQ(codexHookStatus(paths), !c.brokenCodex) << c.name;
    EXPECT_EQ(CopilotCLIHook::status(paths), !c.brokenCopilot) << c.name;
  }
}

}  // namespace
