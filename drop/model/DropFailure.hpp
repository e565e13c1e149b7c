#pragma once
// Every way a Drop action fails: one case each, with its title, sentence, fix, glyph,
// log text and reason, the one log line, and the mapping from a refused or failed call
// of the Drop API to the failure the person sees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drop/api/DropHTTP.hpp"
#include "drop/model/DropRecords.hpp"

namespace halvo {

enum class DropFix {
  openWiFiSettings, ok, sendLinkInstead, askAgain, freeUpSpace, checkForUpdates, signIn, tryAgain, tryAgainLater,
  resendEmail, chooseName, pickAnotherName, copyInviteLink, checkWith, openSettings, sendAgain,
};
std::string_view title(DropFix fix);

// The icons a failure shows; each names the case of the shared icon set it draws
// (`kit`'s Glyph of the same name), which the screens look up.
enum class DropGlyph { wifiOff, cloudUp, hourglass, disk, failed, people, shieldCheck, check, person, link };
std::string_view toString(DropGlyph glyph);

// What a call knew when it failed, to give its failure the right details.
struct DropFailureContext {
  DropFile file{"the file", 0, DropFile::kindForName("the file")};
  std::string to = "a friend";
  std::optional<DropHandle> who;
  std::string route;    // "GET /v1/me"
  std::string version;  // this program's version as the server is told
  DropLimits limits;
  DropDate keptUntil{};
  std::int64_t chunk = 0;
  std::string what = "request";
  DropDate now{};  // the time "now" of fields that fall back to it
};

struct DropFailure {
  enum class Case {
    offline, tooBig, tooOld, endedBeforeSaved, diskFull, updateRequired, capabilityOff, nameRefused, notFriends,
    notInGroup, groupFull, noMacYet, macsUnconfirmed, monthUsed, liveFull, capacityPaused, uploadRefused,
    uploadStopped, alreadySaved, storageDown, notOnServer, rateLimited, serverError, saveFailed, cantRead,
    openFailed, signedOut, accountServiceDown, emailUnconfirmed, noName, notAHandle, isYou, inviteUsed,
    deviceConflict,
  };
  enum class NameRefusal { shape, reserved, full };
  enum class UploadRefusal { wrongShape, conflict, checksum };

  Case kind = Case::serverError;
  // The payload; each case uses the fields its table row names, the rest keep these values.
  DropFile file;
  std::string text;      // to (offline, tooBig), who (alreadySaved), state, what, route, why, version, theirVersion
  std::string detail;    // minimum (updateRequired), needed (tooOld), volume (diskFull)
  DropHandle person;     // friend, from, who
  std::int64_t bytes = 0;   // limit, needs, used
  std::int64_t other = 0;   // free, max, keptDays, listVersion, chunk, retryAfter
  DropDate date{};          // endedAt, keptUntil, resetsAt
  DropCapability capability = DropCapability::friends;
  NameRefusal nameRefusal = NameRefusal::shape;
  UploadRefusal uploadRefusal = UploadRefusal::wrongShape;
  bool gone = false;
  bool operator==(const DropFailure&) const = default;

  // Makers, one per case, with the payload of its row.
  static DropFailure offline(DropFile file, std::string to);
  static DropFailure tooBig(DropFile file, std::string to, std::int64_t limit);
  static DropFailure tooOld(DropHandle friend_, std::string theirVersion, std::string needed);
  static DropFailure endedBeforeSaved(DropFile file, DropHandle from, std::int64_t keptDays, DropDate endedAt);
  static DropFailure diskFull(DropFile file, DropHandle from, std::int64_t needs, std::int64_t free, std::string volume,
                              DropDate keptUntil);
  static DropFailure updateRequired(std::string version, std::string minimum);
  static DropFailure capabilityOff(DropCapability capability);
  static DropFailure nameRefused(NameRefusal refusal);
  static DropFailure notFriends(DropFile file, DropHandle who);
  static DropFailure notInGroup(DropFile file);
  static DropFailure groupFull(DropHandle who);
  static DropFailure noMacYet(DropHandle who);
  static DropFailure macsUnconfirmed(DropFile file, DropHandle who, std::int64_t listVersion);
  static DropFailure monthUsed(DropFile file, std::int64_t used, std::int64_t max, DropDate resetsAt);
  static DropFailure liveFull(DropFile file, std::int64_t used, std::int64_t max);
  static DropFailure capacityPaused(DropFile file);
  static DropFailure uploadRefused(DropFile file, std::int64_t chunk, UploadRefusal reason);
  static DropFailure uploadStopped(DropFile file, std::string state);
  static DropFailure alreadySaved(DropFile file, std::string who);
  static DropFailure storageDown(DropFile file, std::int64_t chunk);
  static DropFailure notOnServer(DropFile file);
  static DropFailure rateLimited(std::string what, std::int64_t retryAfter);
  static DropFailure serverError(std::string route);
  static DropFailure saveFailed(DropFile file, DropHandle from, std::string why, DropDate keptUntil);
  static DropFailure cantRead(DropFile file, std::string why);
  static DropFailure openFailed(DropFile file, bool gone, std::string why);
  static DropFailure of(Case kind);  // the cases without a payload

  std::string title() const;
  std::string message(DropDate now, std::string_view locale, std::string_view timeZone) const;
  DropFix fix() const;
  std::string fixTitle() const;
  DropGlyph glyph() const;
  std::string logText() const;
  std::string reason(std::string_view timeZone) const;
  // "Halvo Drop: " + log text + " (" + reason + ")".
  std::string logLine(std::string_view timeZone) const;
  void log(std::string_view timeZone = {}) const;

  // A failed call as the failure it means, or none for codes the engine handles itself.
  static std::optional<DropFailure> from(const DropCallFailure& call, const DropFailureContext& context);
  static std::optional<DropFailure> from(const DropServerError& server, const DropFailureContext& context);
};

std::string_view toString(DropFailure::NameRefusal refusal);

}  // namespace halvo
