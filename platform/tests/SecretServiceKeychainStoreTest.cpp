// The Secret Service backend against a real one: a private session bus with an unlocked
// GNOME Keyring of its own. Skipped, saying why, where those programs cannot run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Paths.hpp"
#include "platform/SecretServiceKeychainStore.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/StandInSockets.hpp"
#include "platform/tests/TempDir.hpp"

#if __has_include(<gio/gio.h>)
#include <gio/gio.h>
// Gates everything here that talks to the bus through GIO. Without it waitForSecretService answers
// false, so the tests that need a private keyring skip instead of failing.
#define HALVO_TEST_HAVE_GIO 1
#endif

// POSIX leaves it to the program to declare this itself; spawn copies it into the child's
// environment.
extern char** environ;

namespace halvo::platform {
namespace {

using testing::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer getenv
  // returned.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was absent is unset again rather than set to nothing, since programs can tell
  // the two apart.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Starts a program found through PATH and returns its pid, or -1 when it could not be started. A
// negative descriptor leaves that stream inherited. The caller owns the child and must reap it.
// dup2 clears close-on-exec on the copy, so a pipe opened with O_CLOEXEC reaches the child only as
// its stdin or stdout.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdinFd, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The extra entries go before the inherited ones. When a name occurs twice, a lookup that takes
  // the first match, as glibc's getenv does, sees the test's value and not the developer's own
  // session.
  std::vector<std::string> envStrings = extraEnv;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  // The pointers are taken only once envStrings is complete, because growing the vector moves its
  // strings and would leave earlier pointers dangling.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of -1, so any nonzero result is turned into the
  // -1 that callers check for.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads one byte at a time so that nothing after the newline is consumed. End of file or an error
// also ends the line, so a child that dies without printing yields an empty string.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// A private bus and keyring; `why` is set when they could not be started.
class PrivateKeyring {
 public:
  // Brings up the bus first, because the keyring needs its address, and returns only after the
  // keyring owns its name. Each step that fails records a reason and stops there; the destructor
  // then ends whatever had been started.
  explicit PrivateKeyring(const TempDir& dir) {
    std::filesystem::create_directories(dir / "run");
    // A runtime directory is expected to be accessible to its owner alone, mode 0700.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) { fail("no pipe"); return; }
    // With --nofork the daemon stays the process whose pid is kept here, so the destructor can
    // stop it. It prints its address on descriptor 1, which is the pipe.
    busPid_ = spawn({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--print-address=1", "--nofork"},
                    {}, -1, out[1]);
    ::close(out[1]);
    if (busPid_ < 0) { fail("dbus-daemon could not be started"); return; }
    // Blocks until the daemon prints its address. The parent's copy of the write end is closed by
    // now, so a daemon that exits early gives end of file rather than a hang.
    address_ = readLine(out[0]);
    ::close(out[0]);
    if (address_.empty()) { fail("dbus-daemon gave no address"); return; }

    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) { fail("no pipe"); return; }
    // With --unlock the daemon takes the password from its stdin, up to end of file. O_CLOEXEC
    // keeps the write end out of the child; holding it open itself, the child would never see that
    // end.
    keyringPid_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                        {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_DATA_HOME=" + (dir / "data").string(),
                         "HOME=" + dir.path().string(), "XDG_RUNTIME_DIR=" + (dir / "run").string()},
                        in[0], -1);
    ::close(in[0]);
    if (keyringPid_ < 0) {
      ::close(in[1]);
      { fail("gnome-keyring-daemon could not be started"); return; }
    }
    // The write sends 13 of the array's 14 bytes, leaving out the terminating zero, which would
    // otherwise become part of the password.
    const char password[] = "test password";
    (void)!::write(in[1], password, sizeof password - 1);
    ::close(in[1]);
    if (!waitForSecretService()) { fail("the keyring did not take the Secret Service name"); return; }
  }

  ~PrivateKeyring() {
    // The keyring goes before the bus it is connected to. A pid that was never set must be
    // skipped: kill with -1 signals every process the user may signal.
    for (pid_t pid : {keyringPid_, busPid_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Empty means that both daemons run and the Secret Service name is taken; tests check this
  // before using the address.
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }

 private:
  void fail(std::string why) { why_ = std::move(why); }

  // Waits on a main context of its own, so no other GLib loop has to be running. Returns true once
  // the name has an owner, false when the bus cannot be reached or the time runs out.
  bool waitForSecretService() {
#ifdef HALVO_TEST_HAVE_GIO
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      if (error) g_error_free(error);
      return false;
    }
    GMainContext* context = g_main_context_new();
    // The name watch delivers its callbacks to the context that is the thread default when it is
    // set up, so the push must come before the watch.
    g_main_context_push_thread_default(context);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    bool appeared = false;
    // Lives on this stack frame; that is enough because the watch is removed before the function
    // returns.
    struct State {
      GMainLoop* loop;
      bool* appeared;
    } state{loop, &appeared};
    // The appeared callback also runs when the name already has an owner, so a keyring quicker
    // than this call is not missed. The vanished callback is null, so a name that is not there yet
    // simply keeps the loop waiting.
    guint watch = g_bus_watch_name_on_connection(
        bus, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          auto* s = static_cast<State*>(data);
          *s->appeared = true;
          g_main_loop_quit(s->loop);
        },
        nullptr, &state, nullptr);
    // The daemon announces itself on the bus; give up if it has not within 20 seconds.
    GSource* timeout = g_timeout_source_new_seconds(20);
    g_source_set_callback(
        timeout, [](gpointer data) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(data)); return FALSE; }, loop,
        nullptr);
    g_source_attach(timeout, context);
    g_main_loop_run(loop);
    // Destroying the source again after it has fired does no harm, as the reference from its
    // creation is held until the unref.
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watch);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    return appeared;
#else
    return false;
#endif
  }

  // The destructor relies on -1 standing for a daemon that was never started.
  pid_t busPid_ = -1, keyringPid_ = -1;
  std::string address_, why_;
};

TEST(SecretServiceKeychainStore, StoresBytesWithCompareAndSwapInARealKeyring) {
  if (!SecretServiceKeychainStore::isBuiltIn()) GTEST_SKIP() << "built without libsecret";
  TempDir dir;
  PrivateKeyring keyring(dir);
  if (!keyring.why().empty()) GTEST_SKIP() << "no private Secret Service here: " << keyring.why();
  // connect is given no address, so this variable is what leads it to the private bus. Declared
  // after the keyring, it is restored before the daemons stop.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address());

  std::string why;
  auto store = SecretServiceKeychainStore::connect(dir / "keychain.lock", &why);
  ASSERT_TRUE(store) << why;
  const Bytes secret{0x00, 0xFF, 0x10, 0x00, 0x7F};  // binary, with zero bytes
  EXPECT_EQ(store->read("halvo.test", "a").error(), KeychainStatus::itemNotFound);
  EXPECT_EQ(store->write("halvo.test", "a", secret), KeychainStatus::success);
  EXPECT_EQ(store->read("halvo.test", "a"), secret);
  EXPECT_EQ(store->write("halvo.test", "a", Bytes{1}), KeychainStatus::success);
  EXPECT_EQ(store->read("halvo.test", "a"), Bytes{1});

  // An expected value of nullopt means the item must not exist yet. The first swap creates b as 2,
  // the second finds it there, the third expects 9 but finds 2, and the fourth matches 2 and
  // stores 3.
  EXPECT_EQ(store->compareAndSwap("halvo.test", "b", std::nullopt, Bytes{2}), KeychainStatus::success);
  EXPECT_EQ(store->compareAndSwap("halvo.test", "b", std::nullopt, Bytes{3}), KeychainStatus::mismatch);
  EXPECT_EQ(store->compareAndSwap("halvo.test", "b", ByteView(Bytes{9}), Bytes{3}), KeychainStatus::mismatch);
  EXPECT_EQ(store->compareAndSwap("halvo.test", "b", ByteView(Bytes{2}), Bytes{3}), KeychainStatus::success);
  // Expecting a value of an absent item is a mismatch too, and the read after it shows that the
  // failed swap created nothing.
  EXPECT_EQ(store->compareAndSwap("halvo.test", "c", ByteView(Bytes{2}), Bytes{3}), KeychainStatus::mismatch);
  EXPECT_EQ(store->read("halvo.test", "c").error(), KeychainStatus::itemNotFound);

  EXPECT_EQ(store->write("halvo.other", "z", Bytes{4}), KeychainStatus::success);
  // Accounts are listed per service: z belongs to halvo.other and stays out, and c was never
  // created.
  EXPECT_EQ(store->accounts("halvo.test"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store->remove("halvo.test", "a"), KeychainStatus::success);
  EXPECT_EQ(store->remove("halvo.test", "a"), KeychainStatus::itemNotFound);
  EXPECT_EQ(store->accounts("halvo.test"), std::vector<std::string>{"b"});

  // A second connection sees what the first stored: it lives in the keyring, not here.
  auto again = SecretServiceKeychainStore::connect(std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read("halvo.other", "z"), Bytes{4});

  // The program's factory picks the Secret Service in such a session and says so.
  testing::LogLines log;
  Paths paths(dir / "home");
  auto chosen = makeKeychainStore(paths, std::nullopt);
  EXPECT_EQ(chosen->read("halvo.other", "z"), Bytes{4});
  EXPECT_TRUE(log.mention("using the Secret Service"));
}

// A store that goes away while the session bus has not yet said whether it has a Secret
// Service (a second launch that only hands its link over and quits) cuts the question
// short, and its line says that rather than that a Secret Service is there.
TEST(SecretServiceKeychainStore, GoingAwayBeforeTheBusAnswersSaysNoKeychainWasChosen) {
  if (!SecretServiceKeychainStore::isBuiltIn()) GTEST_SKIP() << "built without libsecret";
  TempDir dir;
  auto bus = testing::SilentListener::unixAt(dir / "bus");
  ASSERT_TRUE(bus) << "no socket for the bus";
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus->busAddress());
  // Guards lines, which the sink may fill from another thread while this one polls it.
  std::mutex mutex;
  std::vector<std::string> lines;
  Log::setStderr(false);
  auto sink = Log::addSink([&](LogLevel, std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  auto said = [&](std::string_view text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  auto store = makeKeychainStore(Paths(dir / "home"), std::nullopt);
  // One deadline of 10 seconds covers both waits below, the one for the connection and the one for
  // the log line.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (bus->accepted() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // Without an accepted connection the reset below would not interrupt a pending question, and the
  // test would prove nothing.
  ASSERT_GT(bus->accepted(), 0) << "the store never asked the bus";
  store.reset();
  constexpr std::string_view kTrue =
      "no keychain chosen: Halvo quit before the session bus said whether it has a Secret Service";
  while (!said(kTrue) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  Log::setStderr(true);
  EXPECT_TRUE(said(kTrue));
  EXPECT_FALSE(said("is there but did not answer"));
  // Taken only after the last call of said, which locks the same non-recursive mutex and would
  // deadlock otherwise.
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.size(), 1u) << "one line says which store is used";
}

#ifdef HALVO_TEST_HAVE_GIO
// Locks the keyring's default collection over its bus, as the screen lock does.
bool lockDefaultCollection(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    if (error) g_error_free(error);
    return false;
  }
  // The ^ao format reads a null-terminated array of C strings as object paths, so the closing
  // nullptr is required.
  const gchar* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "Lock",
                                                g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000,
                                                nullptr, &error);
  // The reply is null when the call failed or took longer than its 10,000 milliseconds.
  const bool locked = reply != nullptr;
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  g_object_unref(bus);
  return locked;
}

// A locked keyring is told apart from one that is not there, so the codes wait for the
// unlock instead of failing.
TEST(SecretServiceKeychainStore, ALockedKeyringAnswersLocked) {
  if (!SecretServiceKeychainStore::isBuiltIn()) GTEST_SKIP() << "built without libsecret";
  TempDir dir;
  PrivateKeyring keyring(dir);
  if (!keyring.why().empty()) GTEST_SKIP() << "no private Secret Service here: " << keyring.why();
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  std::string why;
  auto store = SecretServiceKeychainStore::connect(dir / "keychain.lock", &why);
  ASSERT_TRUE(store) << why;
  // Stored while the keyring is still unlocked, so the failing read further down can only come
  // from the lock.
  ASSERT_EQ(store->write("halvo.test", "a", Bytes{1}), KeychainStatus::success);
  ASSERT_TRUE(lockDefaultCollection(keyring.address()));
  auto read = store->read("halvo.test", "a");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), KeychainStatus::locked) << toString(read.error());
  EXPECT_EQ(store->write("halvo.test", "b", Bytes{2}), KeychainStatus::locked);
  EXPECT_EQ(store->remove("halvo.test", "a"), KeychainStatus::locked);
  EXPECT_EQ(store->read("halvo.test", "none").error(), KeychainStatus::itemNotFound) << "what is not there is not locked";
}
#endif

TEST(SecretServiceKeychainStore, WithoutASessionBusThereIsNone) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
  std::string why;
  EXPECT_FALSE(SecretServiceKeychainStore::connect(std::nullopt, &why));
  // A failed connect must also give its reason, which other tests print when their connect fails.
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace halvo::platform
