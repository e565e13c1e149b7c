/*
 * Connects the hosts feature to the application: its store, the queue that brings a session's
 * terminal forward, and the actions its screen uses. One constructor draws the needed parts from
 * the application core and passes them to the other, which knows only those parts. Keychain,
 * clipboards and workspace are given as functions and looked up at each use, because the display
 * can be absent. Jumps do their work on the queue, while window calls and the queue's answers are
 * posted to the loop.
 */
#include "app/HostsWiring.hpp"

#include "app/AppPlatform.hpp"
#include "desktop/Keychain.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "features/agents/TerminalJumper.hpp"
#include "features/hosts/HostsStore.hpp"
#include "notch/modules/HostsScreen.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo {

namespace {
// The functions here hold the core and its delegate by reference, so both must outlive the wiring
// and the actions made from it.
HostsWiring::Given appHosts(app::AppCore& core) {
  auto& delegate = core.delegate;
  return {.loop = core.loop,
          .pool = core.background,
          .defaults = *core.platform.defaults,
          .supportFolder = core.platform.paths.applicationSupport(),
          .home = platform::Paths::homeFolder(),
          .keychain = [&delegate]() -> Keychain& { return delegate.keychain(); },
          .secretPasteboard = [&delegate] { return delegate.secretPasteboard(); },
          .pasteboard = [&core]() -> platform::Pasteboard& {
            return core.display() ? core.display()->pasteboard() : core.platform.noPasteboard;
          },
          .workspace = [&core]() -> platform::Workspace* { return core.display() ? &core.display()->workspace() : nullptr; },
          .isLive = [] { return isLiveApp.load(); }};
}
}  // namespace

HostsWiring::HostsWiring(app::AppCore& core) : HostsWiring(appHosts(core)) {}

HostsWiring::HostsWiring(Given given)
    : terminals_(std::make_unique<LinuxTerminalApps>(LinuxTerminalApps::systemSeams())), given_(given) {
  HostsStore::Services s;
  s.loop = &given.loop;
  s.defaults = &given.defaults;
  s.storeURL = given.supportFolder / "hosts.json";
  s.sshDirectory = given.home / ".ssh";
  s.home = given.home;
  s.readPassword = [keychain = given.keychain](const std::string& account) { return keychain().readString(account); };
  s.writePassword = [keychain = given.keychain](const std::string& value, const std::string& account) {
    // Every outcome other than failed counts as written.
    return keychain().write(value, account).kind != Keychain::WriteResult::Kind::failed;
  };
  s.copySecret = [secrets = given.secretPasteboard](const std::string& secret) {
    auto pasteboard = secrets ? secrets() : nullptr;
    // True only when the secret was really copied; a missing clipboard and any other outcome both
    // give false.
    return pasteboard && pasteboard->copy(secret, "hosts") == SecretPasteboard::Outcome::copied;
  };
  s.copyText = [pasteboard = given.pasteboard](const std::string& text) {
    if (!pasteboard().setString(text)) platform::Log::line("Halvo hosts: the clipboard refused the command");
  };
  // The store gets a plain pointer, and terminals_ stays the owner.
  s.terminals = terminals_.get();
  s.log = [](const std::string& line) { platform::Log::line(line); };
  store_ = std::make_shared<HostsStore>(std::move(s));
  // A session's terminal comes forward on the jump queue; its window is raised on the loop.
  TerminalJumper::Seams jumps;
  jumps.tmuxPath = [] { return TerminalJumper::findTmux(); };
  jumps.activate = [loop = &given.loop, workspace = given.workspace](int pid) {
    // Checked right away on the jump queue, so a process that has ended is reported as a failed
    // jump.
    if (!TerminalJumper::processRuns(pid)) return false;  // said as "is not running"
    loop->post([workspace, pid] {
      if (auto* w = workspace ? workspace() : nullptr) (void)w->activate(pid);
    });
    // True says that the process was running, not that its window came forward: the raising is
    // still waiting on the loop and its result is dropped.
    return true;
  };
  jumps.log = [](const std::string& line) { platform::Log::line(line); };
  jumps_ = std::make_shared<TerminalJumperQueue>(std::move(jumps), given.pool);
}

DevActs HostsWiring::devActs() const {
  auto workspace = given_.workspace;
  auto* loop = &given_.loop;
  // Held weakly, so actions still kept by a screen don't keep the queue alive after the wiring has
  // gone.
  std::weak_ptr<TerminalJumperQueue> jumps = jumps_;
  auto acts = DevActs::live(
      {.isLive = given_.isLive,
       .openWithDesktop = [workspace](const std::string& target) {
         auto* w = workspace ? workspace() : nullptr;
         return w && w->open(target);
       },
       .bringForward = [jumps, loop](const TerminalJumper::Target& target, std::function<void(bool)> done) {
         auto queue = jumps.lock();
         // With the queue gone, the caller hears false directly, before this call returns.
         if (!queue) {
           if (done) done(false);
           return;
         }
         // The queue's answer goes through the loop, so here done runs on the loop and not on the
         // jump queue.
         queue->jump(target, [loop, done](bool ok) {
           loop->post([done, ok] {
             if (done) done(ok);
           });
         });
       },
       .log = [](const std::string& line) { platform::Log::line(line); }});
  return acts;
}

ui::View HostsWiring::screen() const {
  return ui::View(HostsScreen{}).env(devenv::hostsStore, store_).env(devenv::devActs, devActs());
}

HostsWiring::~HostsWiring() {
  // The store is shared and may live on past this object, so it is flushed here instead of waiting
  // for its own end.
  if (store_) store_->flush();
}

}  // namespace halvo
