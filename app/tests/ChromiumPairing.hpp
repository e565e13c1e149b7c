#pragma once
// Debian's chromium, run as Chrome, with a test extension that asks the launched halvo to
// pair through the native host, for the launched roads of the password bridge. The bridge
// knows Chrome by its install path and not plain Chromium, so the browser runs from
// Chrome's path in a mount namespace of its own. Include after HalvoLaunch.hpp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace halvo::test {

// A test extension for Debian's chromium: its id comes from the public key in its
// manifest, and its worker asks Halvo to pair through the native host at once.
inline constexpr const char* kTestExtensionID = "ncmoaifikphdohhdcpkgeaammfjhbegc";
inline constexpr const char* kTestExtensionKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAnHPLsZ8RT710YrH3844la22/a5GDvPRLJlUl8XpxmJJr18wkHSioNu/kBTjLhrC2FV156TMcP+"
    "AiUUrf1qWoAyT36etKIjeTsRzdrOLbXzZuUq8rhZqXhmAer74n2/dfkhAOqmG8oAc05lii9zOPUOJLIRq5EappAX/XeLoWcr4TlAboM7RCzMK1y8oauHIW"
    "yWNNyioqkzaOIOYuGKxwNuTKspCcyQvdxXxHRk1cWCOBk5JNCtUTfRymfm4I9FG6+Kd60LEysyCews68xTJ6UGKu7Bs1Wbisx19I9cjdQVgeccW4Wg6Zq2fM"
    "0SEqXrymTmvyl7jTICypftVpJIat9QIDAQAB";

inline void writeTestExtension(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "manifest.json") << R"({"manifest_version":3,"name":"Halvo pairing test","version":"1","key":")"
                                        << kTestExtensionKey
                                        << R"(","permissions":["nativeMessaging"],"background":{"service_worker":"bg.js"}})";
  // It asks once, then keeps asking how the request stands, as the extension's popup does.
  std::ofstream(dir / "bg.js") << R"(const host = "com.pelk27w.halvo.passwords";
const pairKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";
chrome.runtime.sendNativeMessage(host, {type: "pair", v: 1, pairKey}, reply => {
  console.log("halvo answered " + JSON.stringify(reply));
  let told = false;
  setInterval(() => chrome.runtime.sendNativeMessage(host, {type: "pairStatus", v: 1, pairKey}, status => {
    console.log("halvo says " + JSON.stringify(status));
    // Once paired, a sign-in page of a saved site is reported.
    if (status.type !== "paired" || told) return;
    told = true;
    chrome.runtime.sendNativeMessage(host, {type: "pageHasLogin", v: 1, pairKey, url: "https://example.test/login"},
        page => console.log("page answered " + JSON.stringify(page)));
  }), 500);
});
)";
}

// Where the browser runs from: Chrome's install path, seen only inside its namespace.
inline constexpr const char* kChromePath = "/opt/google/chrome/chrome";

// Inside a new mount namespace (its own user namespace too, so no privilege is needed): a
// scratch /opt holding Chrome's folder, chromium's files linked into it and the program
// itself mounted as "chrome", which it then runs with the arguments given.
inline constexpr const char* kAsChrome = R"(set -e
mount -t tmpfs tmpfs /opt
mkdir -p /opt/google/chrome
for f in /usr/lib/chromium/*; do [ "${f##*/}" = chromium ] || ln -s "$f" "/opt/google/chrome/${f##*/}"; done
: > /opt/google/chrome/chrome
mount --bind /usr/lib/chromium/chromium /opt/google/chrome/chrome
exec /opt/google/chrome/chrome "$@")";

// Why the browser cannot be run as Chrome here; empty when it can.
inline std::string chromeRunUnavailable() {
  if (!std::filesystem::exists("/usr/lib/chromium/chromium")) return "Debian's chromium is not installed (scripts/packages.txt)";
  if (std::system("/usr/bin/unshare --mount --map-root-user /bin/true >/dev/null 2>&1") != 0)
    return "no mount namespace can be made here, so chromium cannot run from Chrome's path";
  return {};
}

// Debian's chromium on the display as Chrome, in its own process group, kept off the
// notch. Its temporary folder (the singleton's socket folder, which a stopped browser
// leaves behind) is one of its own, removed with it: a short name under the suite's
// scratch, as a unix socket's path must stay under 108 bytes and one below the test home
// does not.
struct ChromiumRun {
  pid_t pid = 0;
  std::filesystem::path scratch;
  ChromiumRun(const std::string& display, const std::filesystem::path& halvoHome, const std::filesystem::path& home,
              const std::filesystem::path& extension, const std::filesystem::path& console) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cr-XXXXXX";
    if (::mkdtemp(pattern.data())) scratch = pattern;
    std::vector<std::string> words{"/usr/bin/unshare",
                                   "--mount",
                                   "--map-root-user",
                                   "/bin/sh",
                                   "-c",
                                   kAsChrome,
                                   kChromePath,
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-features=DisableLoadExtensionCommandLineSwitch",
                                   "--enable-logging=stderr",
                                   "--window-position=0,420",
                                   "--window-size=500,300",
                                   "--user-data-dir=" + (home / ".config/chromium").string(),
                                   "--load-extension=" + extension.string(),
                                   "about:blank"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The host it starts finds Halvo's socket through the same home as the launched halvo.
    std::vector<std::string> env{"DISPLAY=" + display, "HOME=" + home.string(), "HALVO_HOME=" + halvoHome.string(),
                                 "PATH=/usr/bin:/bin"};
    if (!scratch.empty()) env.push_back("TMPDIR=" + scratch.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Its log on standard error carries the extension's console.
    posix_spawn_file_actions_addopen(&actions, 2, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChromiumRun() {
    if (pid > 0) {
      ::kill(-pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      ::kill(-pid, SIGKILL);  // helpers it left behind
    }
    std::error_code ec;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
  }
};

}  // namespace halvo::test
