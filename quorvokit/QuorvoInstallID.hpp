#pragma once
// An anonymous, random identifier of this installation, sent only as the "iid" parameter
// of update checks so the vendor can count installs, while the user allows it. Turning
// sharing off removes it; turning it on again makes a new one.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Uuid.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

class QuorvoInstallID {
 public:
  // One extra feed parameter: the entries "key" and "value".
  using FeedParameter = std::map<std::string, std::string>;

  static constexpr std::string_view idKey = Settings::quorvoInstallIDKey;
  static constexpr std::string_view sharingKey = Settings::quorvoShareInstallCount.key;
  static constexpr std::string_view feedParameterKey = "iid";
  static constexpr std::string_view settingTitle = "Share anonymous install count";

  QuorvoInstallID(platform::UserDefaults& defaults, std::function<platform::Uuid()> makeUUID);

  bool isSharing() const;
  void setSharing(bool on);
  void forget();
  // The identifier, made and stored when there is none (or the stored one is unusable).
  std::string id();
  // The canonical hyphenated form in either case, not all zeros.
  static bool isValid(std::string_view text);
  // The stored identifier when usable; never makes one.
  std::optional<std::string> storedID() const;
  // The "iid" parameter while sharing, else nothing (and any stored identifier goes).
  std::vector<FeedParameter> feedParameters();
  // `parameters` without any "iid" entry, then feedParameters().
  std::vector<FeedParameter> feedParameters(std::vector<FeedParameter> parameters);

 private:
  platform::UserDefaults& defaults_;
  std::function<platform::Uuid()> makeUUID_;
};

}  // namespace halvo
