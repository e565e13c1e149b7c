#pragma once
// What the password launch roads seed: one login for example.test in the home's vault
// (linked to its first code), and the owner check under the PAM wrapper.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "codes/LiveCodesVault.hpp"
#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

// One login for example.test in the home's vault.
inline std::string seedExampleLogin(LiveCodesVault& codes, platform::RunLoop& loop, const std::string& password) {
  PasswordsLockBridge::Seams seams;
  seams.now = [] { return std::chrono::system_clock::now(); };
  auto gate = PasswordsLockBridge::make(std::move(seams), loop);
  PasswordsVaultLive vault(codes.store(), gate, {});
  PasswordsLoginDraft draft;
  draft.title = "Example";
  draft.websites = {"https://example.test"};
  draft.username = "ann@example.test";
  draft.password = password;
  if (!codes.items().empty()) draft.codeID = codes.items().front().id;
  auto saved = vault.saveNow(draft);
  if (!saved) return "the login was not saved: " + saved.error().logText();
  return {};
}

// The owner check under the PAM wrapper: a "halvo" service whose one user is this
// process's, with a known password, and an ask-pass program that gives it (without
// `askPass`, none: the password is typed into Halvo's own window). The wrapper's working
// folder lies in the home too (HALVO_PAM_SCRATCH moves it there), so programs started side
// by side never meet another's, and it goes with the home. With `pamHasWords` a module of
// the stack has words for every try, as many a system's stack does (pam_matrix's own
// "verbose" is no use: it crashes the program that took its message).
inline std::map<std::string, std::string> scriptedOwnerCheck(const std::filesystem::path& home, bool askPass = true,
                                                             bool pamHasWords = false) {
  namespace fs = std::filesystem;
  const fs::path dir = home / "pam";
  fs::create_directories(dir / "services");
  fs::create_directories(dir / "runtime");
  const std::string user = platform::PamOwnerAuthentication::currentUser().value_or("root");
  std::ofstream(dir / "passdb") << user << ":owner-pass:halvo\n";
  const std::string module = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so passdb=" + (dir / "passdb").string();
  std::ofstream(dir / "services" / "halvo")
      << (pamHasWords ? "auth required /usr/lib/x86_64-linux-gnu/pam_wrapper/pam_chatty.so error\n" : "")
      << "auth required " << module << "\naccount required " << module << "\n";
  // PAM reads its fallback service beside the asked one and says "no default config other"
  // when there is none; this one refuses everything, as a system's own "other" does.
  std::ofstream(dir / "services" / "other") << "auth required pam_deny.so\naccount required pam_deny.so\n"
                                            << "password required pam_deny.so\nsession required pam_deny.so\n";
  std::map<std::string, std::string> env{{"LD_PRELOAD", std::string(HALVO_PAM_SCRATCH) + " libpam_wrapper.so"},
                                         {"PAM_WRAPPER", "1"},
                                         {"PAM_WRAPPER_SERVICE_DIR", (dir / "services").string()},
                                         {"PAM_WRAPPER_RUNTIME_DIR", (dir / "runtime").string()}};
  if (!askPass) return env;
  const auto askpass = dir / "askpass";
  std::ofstream(askpass) << "#!/bin/sh\necho owner-pass\n";
  fs::permissions(askpass, fs::perms::owner_all);
  env["SSH_ASKPASS"] = askpass.string();
  return env;
}

}  // namespace halvo::test
