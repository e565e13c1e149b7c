/*
 * Maps each list or fill result to the sentence a person reads, the action offered next and the
 * line for the log. The caller shows the sentence and log, then follows the action: tryAgain
 * repeats the request, openHalvo starts Halvo first, and cancel ends the run. Nothing is sent or
 * stored here, so the same result gives the same screen.
 */
#include "autofill/PasswordsAutoFillScreen.hpp"

namespace halvo {

using Client = PasswordsAutoFillClient;

std::string PasswordsAutoFillScreen::siteOf(const std::string& address) {
  const auto start = address.find("://");
  if (start == std::string::npos) return address;
  std::string host = address.substr(start + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  // A bracketed IPv6 host is full of colons, so it is kept whole, with its port if it has one.
  if (host.empty() || host[0] != '[') host = host.substr(0, host.find(':'));
  return host.empty() ? address : host;
}

PasswordsAutoFillScreen PasswordsAutoFillScreen::list(const Client::ListResult& r, const std::string& site) {
  using C = Client::ListResult::Case;
  switch (r.kind) {
    case C::logins: {
      // One row reads "1 login", three read "3 logins". There is no log line for this case because
      // the caller logs the count itself, and it handles the rows before it looks at the action.
      const std::string count = r.rows.size() == 1 ? "1 login" : std::to_string(r.rows.size()) + " logins";
      return {count + " for " + site + (r.locked ? ". Touch ID unlocks and fills." : "."), Action::cancel, std::nullopt};
    }
    case C::failed:
      return {"Halvo couldn't list your logins. Try again.", Action::tryAgain,
              "Halvo Passwords: AutoFill list failed (" + r.reason + ")"};
    case C::none:
      return {"No logins saved for " + site + " yet. Save one from Halvo.", Action::openHalvo,
              "Halvo Passwords: AutoFill found no login (none saved for this site)"};
    case C::lookalike:
      return {"This site only looks like one you saved, so Halvo won't fill it.", Action::cancel,
              "Halvo Passwords: AutoFill refused a look-alike site (registrable domain differs)"};
    case C::insecure:
      return {insecure, Action::cancel, "Halvo Passwords: AutoFill refused an http page (not https)"};
    case C::unreachable:
      return {notOpen, Action::openHalvo, "Halvo Passwords: AutoFill can't reach Halvo (Halvo is not running)"};
  }
  return {};
}

std::optional<PasswordsAutoFillScreen> PasswordsAutoFillScreen::fill(const Client::FillResult& r) {
  using C = Client::FillResult::Case;
  // Shared by locked and cancelled: the person reads the same sentence, and only the log tells the
  // two apart.
  const std::string touch = "Touch ID didn't finish, so nothing was filled. Try again.";
  switch (r.kind) {
    case C::credential:
    // No screen is the signal for the caller to hand the result over.
    case C::code: return std::nullopt;
    case C::failed:
      return PasswordsAutoFillScreen{"Halvo couldn't fill this login. Try again.", Action::tryAgain,
                                     "Halvo Passwords: AutoFill fill failed (" + r.reason + ")"};
    case C::locked:
      return PasswordsAutoFillScreen{touch, Action::tryAgain, "Halvo Passwords: AutoFill fill stopped (Touch ID not passed)"};
    case C::cancelled:
      return PasswordsAutoFillScreen{touch, Action::tryAgain, "Halvo Passwords: AutoFill fill stopped (Touch ID cancelled)"};
    case C::notFound:
      return PasswordsAutoFillScreen{"That login isn't saved for this site any more.", Action::openHalvo,
                                     "Halvo Passwords: AutoFill fill refused (login not found for this site)"};
    case C::insecure:
      return PasswordsAutoFillScreen{insecure, Action::cancel, "Halvo Passwords: AutoFill refused an http page (not https)"};
    case C::unreachable:
      return PasswordsAutoFillScreen{notOpen, Action::openHalvo,
                                     "Halvo Passwords: AutoFill can't reach Halvo (Halvo is not running)"};
  }
  return std::nullopt;
}

}  // namespace halvo
