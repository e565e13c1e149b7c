/*
 * Holds the key that signs confirmations: generates it, writes it to the keychain as one dotted
 * text, reads it back, and lets it sign only after the panel has allowed it. Signing failures
 * travel as a domain and code or as a ready confirmation failure, and `classify` turns either into
 * one error with a sentence for the person and a short text for the log. The registered marker
 * lives apart from the key, in the user defaults, and is tied to both the device id and the public
 * key. `makeKey` stores a key before it returns it, and `load` accepts only what
 * `parseConfirmKeyItem` can fully check.
 */
#include "account/ConfirmKey.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/EnumText.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/Random.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/P256.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Kind = ConfirmItsYouError::Kind;

// These names go into log lines through `describe`, not into sentences for the person. The switch
// has no default, so a compiler that warns about unhandled cases can point here when a case is
// added.
std::string_view toString(TouchIDGone gone) {
  switch (gone) {
    case TouchIDGone::lidClosed: return "lidClosed";
    case TouchIDGone::notAvailable: return "notAvailable";
    case TouchIDGone::notEnrolled: return "notEnrolled";
    case TouchIDGone::lockedOut: return "lockedOut";
    case TouchIDGone::choseMacPassword: return "choseMacPassword";
  }
  return "notAvailable";
}

namespace {

// The sentences for `noTouchID`, where the Mac password is still a way through. `onceFirstText`
// covers the same five cases for a key that the password cannot unlock yet, so the two must not be
// swapped.
std::string noTouchIDText(TouchIDGone g) {
  switch (g) {
    case TouchIDGone::lidClosed: return "Touch ID isn't available with the lid closed. Use your Mac password, or open the lid.";
    case TouchIDGone::notAvailable: return "Touch ID isn't available right now. Use your Mac password instead.";
    case TouchIDGone::notEnrolled: return "Touch ID has no fingerprints set up. Use your Mac password instead.";
    case TouchIDGone::lockedOut: return "Touch ID is locked after too many tries. Use your Mac password instead.";
    case TouchIDGone::choseMacPassword: return "Touch ID was skipped. Try again and use your Mac password.";
  }
  return {};
}

// Here the password does not help yet, so each sentence says how to get Touch ID working again.
std::string onceFirstText(TouchIDGone g) {
  switch (g) {
    case TouchIDGone::lidClosed:
      return "Touch ID isn't available with the lid closed, and this Mac needs it once more. Open the lid and try "
             "again. After that, your Mac password works too.";
    case TouchIDGone::notAvailable:
      return "Touch ID isn't available right now, and this Mac needs it once more. Try again when it is. After that, "
             "your Mac password works too.";
    case TouchIDGone::notEnrolled:
      return "Touch ID has no fingerprints set up, and this Mac needs it once more. Add a fingerprint in System "
             "Settings, Touch ID & Password, then try again.";
    case TouchIDGone::lockedOut:
      return "Touch ID is locked after too many tries, and this Mac needs it once more. Lock and unlock your Mac with "
             "its password, then try again.";
    case TouchIDGone::choseMacPassword:
      return "This Mac needs Touch ID once more before your Mac password works here. Try again and use Touch ID.";
  }
  return {};
}

// Lowercases a copy first, so "Clamshell" and "clamshell" both match. ASCII lowering is enough
// because the word looked for is ASCII.
bool mentionsClamshell(std::string_view description) {
  std::string lower(description);
  lower = platform::asciiLowered(lower);
  return lower.find("clamshell") != std::string::npos;
}

// Two lowercase digits per byte, high half first: 0x4f becomes "4f". Registration markers are
// compared as text, so a change of case or order would make stored markers stop matching.
std::string hex(platform::ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

// Builds the text the person reads. `reason` and `code` are left out of it and appear only in
// `describe`.
std::string ConfirmItsYouError::message() const {
  switch (kind) {
    case Kind::clockOff:
      // The sign is dropped for the person: -90 and 90 both read "90 seconds off". `describe`
      // keeps it, so the log still shows the direction.
      return "This Mac's clock is " + std::to_string(seconds < 0 ? -seconds : seconds) +
             " seconds off, so the confirmation was refused. Set the time automatically, then try again.";
    case Kind::refused: return "The server refused the confirmation, so nothing was changed. Try again.";
    case Kind::panelFailed: return "macOS couldn't confirm it's you, so nothing was changed. Try again.";
    case Kind::noTouchID: return noTouchIDText(gone);
    case Kind::touchIDOnceFirst: return onceFirstText(gone);
    case Kind::signedOut: return "Sign in to your Halvo account on this Mac first.";
    case Kind::cancelled: return "Cancelled, nothing was changed.";
    case Kind::offline:
      return "Halvo can't reach its server, so nothing was changed. Check the connection and try again.";
    case Kind::keyLost: return "This Mac's Touch ID changed, so it needs to be confirmed again. Try again to set it up.";
    case Kind::needsCode:
      return "Two-step sign-in is on, so this Mac needs a code from your authenticator app before it can confirm.";
    case Kind::locked:
      return "Your account is locked, so nothing can be deleted, shared or changed in billing. Unlock it in Settings, "
             "Account.";
    case Kind::twostepRequired: return "Approving a browser needs two-step sign-in. Turn it on in Settings, Account.";
    case Kind::systemCancelled:
      return "macOS closed the confirm panel before you answered, so nothing was changed. Try again.";
    case Kind::noMacPassword:
      return "This Mac has no login password, so Halvo can't confirm it's you. Set one in System Settings, Users & "
             "Groups, then try again.";
  }
  return {};
}

std::string ConfirmItsYouError::describe() const {
  switch (kind) {
    case Kind::clockOff: return "clockOff(" + std::to_string(seconds) + ")";
    case Kind::refused: return "refused(" + reason + ")";
    case Kind::panelFailed: return "panelFailed(" + std::to_string(code) + ")";
    case Kind::noTouchID: return "noTouchID(" + std::string(toString(gone)) + ")";
    case Kind::touchIDOnceFirst: return "touchIDOnceFirst(" + std::string(toString(gone)) + ")";
    case Kind::signedOut: return "signedOut";
    case Kind::cancelled: return "cancelled";
    case Kind::offline: return "offline";
    case Kind::keyLost: return "keyLost";
    case Kind::needsCode: return "needsCode";
    case Kind::locked: return "locked";
    case Kind::twostepRequired: return "twostepRequired";
    case Kind::systemCancelled: return "systemCancelled";
    case Kind::noMacPassword: return "noMacPassword";
  }
  return {};
}

// The description counts only for -4 and -6, where the code alone does not tell a closed lid from
// other causes. For example, -4 with "clamshell" in the text gives `noTouchID(lidClosed)`, and
// without it `systemCancelled`.
ConfirmItsYouError ConfirmItsYouError::fromPanel(int code, std::string_view description) {
  switch (code) {
    case -2: return of(Kind::cancelled);
    case -3: return noTouchIDFor(TouchIDGone::choseMacPassword);
    case -4: return mentionsClamshell(description) ? noTouchIDFor(TouchIDGone::lidClosed) : of(Kind::systemCancelled);
    case -5: return of(Kind::noMacPassword);
    case -6:
      return noTouchIDFor(mentionsClamshell(description) ? TouchIDGone::lidClosed : TouchIDGone::notAvailable);
    case -7: return noTouchIDFor(TouchIDGone::notEnrolled);
    case -8: return noTouchIDFor(TouchIDGone::lockedOut);
    // Ends the same way as -2: the person reads that it was cancelled.
    case -9: return of(Kind::cancelled);
    // Any other code is kept as the payload, so the -1 that `sign` gives for a wrong password
    // becomes `panelFailed(-1)`.
    default: return panel(code);
  }
}

// A ready confirmation failure wins over domain and code, so the `keyLost` from `sign` comes
// through unchanged.
std::pair<ConfirmItsYouError, std::string> classify(const SignError& error) {
  if (error.confirm) return {*error.confirm, error.confirm->describe()};
  // The codes are read through `fromPanel` only in this domain. A "CryptoKit" error with code 1
  // skips it and becomes `panelFailed(1)`, logged as "CryptoKit 1".
  if (error.domain == "LAError")
    return {ConfirmItsYouError::fromPanel(error.code, error.description),
            "LAError " + std::to_string(error.code) + " " + error.description};
  return {ConfirmItsYouError::panel(error.code), error.domain + " " + std::to_string(error.code)};
}

// These texts are the first part of the stored keychain item. Changing one makes items already
// written with it unreadable, and `load` then reports no key.
std::string_view rawValue(ConfirmSigning::Kind kind) {
  switch (kind) {
    case ConfirmSigning::Kind::enclave: return "se";
    case ConfirmSigning::Kind::enclavePresence: return "sp";
    case ConfirmSigning::Kind::software: return "sw";
  }
  return "sw";
}

// Compares against the texts of `rawValue`, so writing and reading share one table. A new kind
// must also join `kAllConfirmSigningKinds`, or its items could be written but not read back.
std::optional<ConfirmSigning::Kind> signerKindFromRaw(std::string_view raw) {
  return platform::enumFromText(raw, kAllConfirmSigningKinds, [](ConfirmSigning::Kind k) { return rawValue(k); });
}

std::string_view keptText(ConfirmSigning::Kind kind) {
  switch (kind) {
    case ConfirmSigning::Kind::enclave: return "Secure Enclave, Touch ID only";
    case ConfirmSigning::Kind::enclavePresence: return "Secure Enclave, Touch ID or Mac password";
    case ConfirmSigning::Kind::software: return "software, Mac password";
  }
  return {};
}

std::optional<TouchIDGone> touchIDState() { return TouchIDGone::notAvailable; }

// Checks what can fail without asking first, then asks the person, and touches the private key
// last. Messages and reason are taken by value and so live through the wait, but the key data and
// the log are members, so the signer must outlive the task.
platform::Task<platform::Result<std::vector<platform::Bytes>, SignError>> LiveConfirmSigner::sign(
    std::vector<platform::Bytes> messages, std::string reason) {
  using Result = platform::Result<std::vector<platform::Bytes>, SignError>;
  // The biometrics-only policy cannot be evaluated here: no Touch ID.
  if (kindValue == Kind::enclave) co_return Result(std::unexpected(SignError{std::nullopt, "LAError", -6, "biometry is not available"}));
  // A signer built by hand has no panel until one is set; `make` and `load` both set it. The -5
  // becomes `noMacPassword` in `fromPanel`.
  if (!panel) co_return Result(std::unexpected(SignError{std::nullopt, "LAError", -5, "no owner check"}));
  if (panel->cannotEvaluate())
    co_return Result(std::unexpected(SignError{std::nullopt, "LAError", -5, "no login password can be checked"}));
  // One check covers the whole batch: two messages mean one prompt and two signatures.
  platform::OwnerCheck check = co_await panel->evaluate(reason);
  using O = platform::OwnerCheck::Outcome;
  // Each refusal is put into the panel's own codes, so `classify` needs no second path: cancelled
  // becomes -2 and then `Kind::cancelled`.
  switch (check.outcome) {
    case O::allowed: break;
    case O::cancelled: co_return Result(std::unexpected(SignError{std::nullopt, "LAError", -2, "cancelled"}));
    case O::wrongPassword:
    case O::lockedOut:
    case O::failed: co_return Result(std::unexpected(SignError{std::nullopt, "LAError", -1, "authentication failed"}));
    case O::unavailable: co_return Result(std::unexpected(SignError{std::nullopt, "LAError", -5, "no password set"}));
  }
  // Only an `enclavePresence` key gets this far, since `enclave` returned at the top. The failure
  // is carried as a ready `keyLost`, not as a code.
  if (kindValue != Kind::software) {
    // An enclave key only means something in a Secure Enclave, which this machine has not.
    if (log) log("Halvo Account: confirm key unreadable (Touch ID fingers changed; a new key is made next time)");
    co_return Result(std::unexpected(SignError{ConfirmItsYouError::of(ConfirmItsYouError::Kind::keyLost), {}, 0, {}}));
  }
  // The stored public key is passed along with the scalar, so the key is restored as a pair and
  // not from the scalar alone.
  auto key = platform::P256PrivateKey::fromRaw(keyData, publicKey);
  if (!key) co_return Result(std::unexpected(SignError{std::nullopt, "CryptoKit", 1, "key not restored"}));
  std::vector<platform::Bytes> signatures;
  // Signatures keep the order of the messages, so the caller can match them by index.
  for (const auto& m : messages) signatures.push_back(key->sign(m));
  co_return signatures;
}

// The new key exists only in memory until `keep` writes it. The signer holds a plain pointer to
// the panel, which must outlive it.
std::shared_ptr<LiveConfirmSigner> LiveConfirmSigner::make(platform::OwnerAuthentication& panel,
                                                           std::function<void(const std::string&)> log) {
  auto key = platform::P256PrivateKey::generateCompact();
  auto signer = std::make_shared<LiveConfirmSigner>();
  signer->kindValue = Kind::software;
  // Copies the bytes out, because `key` ends with this call while the signer lives on.
  signer->keyData.assign(key.raw().begin(), key.raw().end());
  signer->publicKey.assign(key.publicKey().x963().begin(), key.publicKey().x963().end());
  signer->panel = &panel;
  signer->log = std::move(log);
  return signer;
}

// For a software key the text contains the private scalar, so it must never reach a log line.
// Base64 has no ".", so only the device id could add one; an id with a dot would give five parts,
// which the parser refuses.
std::string composeConfirmKeyItem(ConfirmSigning::Kind kind, std::string_view deviceId, platform::ByteView keyData,
                                  platform::ByteView publicKey) {
  return std::string(rawValue(kind)) + "." + std::string(deviceId) + "." + platform::base64Encode(keyData) + "." +
         platform::base64Encode(publicKey);
}

// Returns nothing for any item it cannot fully check, so callers see a damaged item the same way
// as a missing one.
std::optional<ParsedConfirmKey> parseConfirmKeyItem(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= text.size()) {
    auto end = text.find('.', i);
    if (end == std::string_view::npos) end = text.size();
    // Empty parts are dropped. The empty text that `forget` writes therefore gives no parts at all
    // and is refused by the count below.
    if (end > i) parts.push_back(text.substr(i, end - i));
    if (end == text.size()) break;
    i = end + 1;
  }
  if (parts.size() != 4) return std::nullopt;
  auto kind = signerKindFromRaw(parts[0]);
  auto keyData = platform::base64Decode(parts[2]);
  auto publicKey = platform::base64Decode(parts[3]);
  if (!kind || !keyData || !publicKey) return std::nullopt;
  // The size is compared first, so the first byte is never read from an empty vector.
  if (publicKey->size() != platform::P256PublicKey::x963Size || (*publicKey)[0] != 0x04) return std::nullopt;
  // Only a software key is checked for length and for a matching pair. The data of an enclave key
  // is passed on as it is, since nothing here can open it.
  if (*kind == ConfirmSigning::Kind::software) {
    if (keyData->size() != platform::P256PrivateKey::size) return std::nullopt;
    if (!platform::P256PrivateKey::fromRaw(*keyData, *publicKey)) return std::nullopt;
  }
  return ParsedConfirmKey{*kind, std::string(parts[1]), std::move(*keyData), std::move(*publicKey)};
}

// The first 8 bytes of the hash give 16 hex digits after the full device id and a colon. A new id
// or a new key gives a different text, and a change of this format would make existing markers
// read as not registered.
std::string registrationFingerprint(std::string_view deviceId, platform::ByteView publicKey) {
  auto digest = platform::sha256(publicKey);
  return std::string(deviceId) + ":" + hex(platform::ByteView(digest.data(), 8));
}

// Skips the four characters of "mac-" and returns the next four: "mac-0a1b2c" gives "0a1b". This
// way log lines carry a piece of the id, not all of it. An id of four characters or fewer gives an
// empty tag.
std::string deviceTag(std::string_view deviceId) {
  if (deviceId.size() <= 4) return {};
  return std::string(deviceId.substr(4, 4));
}

// Twelve random bytes become 24 digits, so the id has 28 characters. The prefix length matters to
// `deviceTag`, and hex digits never add the "." that separates the parts of the keychain item.
std::string newDeviceId() { return "mac-" + hex(platform::randomBytes(12)); }

// `defaults` and `panel` are held by reference and must outlive the store; signers it hands out
// point to the same panel. `log` must hold a function, because `keep` calls it directly.
KeychainConfirmKeyStore::KeychainConfirmKeyStore(AccountKeychain keychain, platform::UserDefaults& defaults,
                                                 platform::OwnerAuthentication& panel,
                                                 std::function<void(const std::string&)> log)
    : keychain_(std::move(keychain)), defaults_(defaults), panel_(panel), log_(std::move(log)) {}

// A stored enclave key is loaded too, with its kind, so the caller can see that it needs
// replacing. The person is not asked here; that happens in `sign`.
std::optional<DeviceKey> KeychainConfirmKeyStore::load() {
  auto text = keychain_.readString(kConfirmKeyItem);
  if (!text) return std::nullopt;
  auto parsed = parseConfirmKeyItem(*text);
  if (!parsed) return std::nullopt;
  auto signer = std::make_shared<LiveConfirmSigner>();
  signer->kindValue = parsed->kind;
  signer->keyData = std::move(parsed->keyData);
  signer->publicKey = std::move(parsed->publicKey);
  signer->panel = &panel_;
  signer->log = log_;
  return DeviceKey{parsed->deviceId, signer};
}

platform::Result<std::shared_ptr<ConfirmSigning>, ConfirmSignerError> KeychainConfirmKeyStore::makeSigner() {
  return LiveConfirmSigner::make(panel_, log_);
}

// The key is written before it is returned. A key that lived only in memory could be registered
// and then be gone at the next start, so a refused write fails the whole call.
platform::Result<DeviceKey, ConfirmItsYouError> KeychainConfirmKeyStore::makeKey() {
  auto signer = makeSigner();
  if (!signer) return std::unexpected(ConfirmItsYouError::refusedFor("no key"));
  auto id = newDeviceId();
  if (!keep(id, *signer)) return std::unexpected(ConfirmItsYouError::refusedFor("key not kept"));
  return DeviceKey{id, *signer};
}

// There is one item for all keys, so keeping a new key replaces the previous one.
bool KeychainConfirmKeyStore::keep(const std::string& deviceId, const std::shared_ptr<ConfirmSigning>& signer) {
  // The interface shows only the public half, so the private bytes can be taken only from the
  // concrete type. A null signer ends here too.
  auto live = std::dynamic_pointer_cast<LiveConfirmSigner>(signer);
  if (!live) {
    log_("Halvo Account: confirm key not kept (not a Keychain key)");
    return false;
  }
  auto value = composeConfirmKeyItem(live->kindValue, deviceId, live->keyData, live->publicKey);
  auto written = keychain_.write(value, kConfirmKeyItem);
  if (written) {
    log_("Halvo Account: confirm key kept (device " + deviceTag(deviceId) + ", " +
         std::string(keptText(live->kindValue)) + ")");
    return true;
  }
  log_("Halvo Account: confirm key not kept (the Keychain refused the write: " + written.error().text() + ")");
  return false;
}

// A refused removal is logged by the keychain.
void KeychainConfirmKeyStore::forget() { (void)keychain_.write("", kConfirmKeyItem); }

// False after a change of id or key even if nobody cleared the marker, because the whole
// fingerprint must match.
bool KeychainConfirmKeyStore::isRegistered(const std::string& deviceId, const platform::Bytes& publicKey) {
  return defaults_.stringForKey(kConfirmRegisteredKey) == registrationFingerprint(deviceId, publicKey);
}

// Holds one marker only: marking a new pair overwrites the one before.
void KeychainConfirmKeyStore::markRegistered(const std::string& deviceId, const platform::Bytes& publicKey) {
  defaults_.set(kConfirmRegisteredKey, registrationFingerprint(deviceId, publicKey));
}

// Drops the marker and leaves the key in the keychain, so the same key can be registered again.
void KeychainConfirmKeyStore::clearRegistered() { defaults_.remove(kConfirmRegisteredKey); }

}  // namespace halvo
