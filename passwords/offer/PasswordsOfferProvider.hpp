#pragma once
// The login offer behind the closed notch, in its least form: a page an extension or
// halvo-autofill reports gets the saved logins of its site offered; a pick goes to the
// browser's paired extension, a fill the bridge asks for passes the shared unlock, a
// copy puts the password on the secret pasteboard, and Not now keeps the page quiet
// for 30 seconds. Main thread only; every wait re-checks a generation counter.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/offer/SteppedLoginTyper.hpp"
#include "passwords/vault/PasswordsVault.hpp"

namespace halvo {

// What the notch shows of an offer.
struct PasswordsLoginOfferView {
  struct Login {
    std::string id, username;
    bool hasCode = false;
    bool operator==(const Login&) const = default;
  };
  std::string site;
  std::string url;
  PasswordsBrowser browser = PasswordsBrowser::other;
  std::vector<Login> logins;
  int selected = 0;
  // "offering", "locked", "waiting", "filling", "filled", "copied", or "problem:<name>".
  std::string state = "offering";
  bool operator==(const PasswordsLoginOfferView&) const = default;
  const Login* selectedLogin() const;
};

class PasswordsOfferProvider final : public PasswordsBridgeOfferSink,
                                     public std::enable_shared_from_this<PasswordsOfferProvider> {
 public:
  enum class Action { selectRow, fill, copy, dismiss };
  struct Seams {
    std::shared_ptr<PasswordsVaultReading> vault;
    std::function<void(const PasswordsLoginOfferView&)> post;
    std::function<void()> end;
    // A paired, open port of the browser's extension, and a push of a picked login to it.
    std::function<bool(PasswordsBrowser)> hasPort;
    std::function<bool(const std::string& loginID, PasswordsBrowser)> pushPicked;
    std::function<platform::Task<bool>(std::string secret)> copySecret;
    std::function<PasswordsDate()> now;
    std::function<void(double seconds, std::function<void()> work)> schedule;
    std::function<bool()> enabled;  // "codes.offer.enabled"
    std::function<void(const std::string&)> log;
    platform::Executor* main = nullptr;  // where the provider's own tasks run
    // Typing without the extension: the focused field of the program in front, read
    // through the accessibility bus, and the typer. Without a field nothing is typed.
    std::shared_ptr<PasswordsLoginTyper> typer;
    std::function<platform::Task<std::optional<FocusedCodeField>>()> focusedField;
  };
  // Logins an offer shows at most; seconds a page stays quiet; seconds an extension has
  // to say it filled; seconds a filled offer stays before it folds.
  static constexpr std::size_t rowLimit = 4;
  static constexpr double quietSeconds = 30;
  static constexpr double extensionWaitSeconds = 8;
  static constexpr double foldSeconds = 2.2;

  static std::shared_ptr<PasswordsOfferProvider> make(Seams seams);

  platform::Task<void> bridgePageSeen(std::string url, PasswordsPageKind kind,
                                      std::optional<std::string> bundleID) override;
  platform::Task<PasswordsFillAnswer> fillForBridge(std::string url, std::string loginID) override;
  platform::Task<void> bridgeFilled(std::string url, std::string loginID) override;
  platform::Task<void> bridgePicked(std::string url, std::string loginID) override;

  // From the notch's faces; the reason when it did nothing.
  std::optional<std::string> perform(Action action, int row = 0);
  void withdraw(const std::string& why);

  const std::optional<PasswordsLoginOfferView>& shown() const { return shown_; }
  bool isQuiet(const std::string& url) const;
  static std::string pageKey(const std::string& url);
  // A field to fill a login into: a password field, or a text field that names a user.
  static bool isLoginField(const FocusedCodeField& field);
  static std::optional<PasswordsBrowser> browserFor(const std::optional<std::string>& bundleID);

 private:
  explicit PasswordsOfferProvider(Seams seams) : s_(std::move(seams)) {}
  void publish();
  void setState(const std::string& state);
  void markFilled(const std::string& url);
  void log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }
  static platform::Task<void> typeSelected(std::weak_ptr<PasswordsOfferProvider> weak, std::uint64_t generation,
                                          std::string loginID, std::string url);
  static platform::Task<void> copySelected(std::weak_ptr<PasswordsOfferProvider> weak, std::uint64_t generation,
                                          std::string loginID, std::string site);

  Seams s_;
  std::optional<PasswordsLoginOfferView> shown_;
  std::map<std::string, PasswordsDate> quiet_;
  std::uint64_t generation_ = 0;
};

}  // namespace halvo
