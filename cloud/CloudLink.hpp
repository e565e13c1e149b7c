#pragma once
// Sharing one kept file by a link: the server copies the sealed file into a Drop of its
// own and hands back the page's address; this computer adds the file's key after "#",
// which never reaches a server. The model behind the share sheet makes the link, follows
// the server's copy and words every failure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "cloud/CloudWire.hpp"
#include "platform/Observation.hpp"
#include "platform/Task.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

enum class CloudLinkLength { hour, day, week, days30, days90, year };
std::string_view toString(CloudLinkLength length);  // "1h", "1d", "1w", "30d", "90d", "1y"
// The length a raw value names, exactly as toString gives it; none for any other text.
std::optional<CloudLinkLength> cloudLinkLengthFromString(std::string_view text);
const std::vector<CloudLinkLength>& allCloudLinkLengths();
std::string cloudLinkLengthWords(CloudLinkLength length);  // "1 week"
std::int64_t cloudLinkLengthSeconds(CloudLinkLength length);
bool cloudLinkLengthAllowed(CloudLinkLength length, std::int64_t linkDaysMax);
// When a link made at `startMs` ends: "today at 15:05", "Sat 19 Dec at 14:05", ...
std::string cloudLinkUntilText(CloudLinkLength length, std::int64_t startMs, std::string_view timeZone);

inline constexpr std::string_view kCloudLinkOriginKey = Settings::cloudLinkOriginKey;
inline constexpr std::string_view kCloudDefaultLinkOrigin = "https://halvo.app";
inline constexpr std::chrono::milliseconds kCloudLinkPollEvery{1500};

// Only a link on the link pages' own origin may carry a key: https there (plain http
// only for a loopback origin), no user, password or fragment of the server's own.
bool cloudLinkURLAllowed(std::string_view url, std::string_view linkOrigin);

namespace CloudLinkWords {
struct Failure {
  std::string sentence;
  std::optional<std::string> action;  // "Try again" or "Done"; none: the notice has no button
  std::string log;
  bool operator==(const Failure&) const = default;
};
}  // namespace CloudLinkWords

class CloudLinkModel : public platform::Observable {
 public:
  struct Phase {
    enum class Case { choose, making, copying, copied, failed };
    Case kind = Case::choose;
    std::int64_t copied = 0;            // copying
    std::int64_t parts = 0;             // copying
    std::string until;                  // copied
    CloudLinkWords::Failure failure;    // failed
    bool operator==(const Phase&) const = default;
  };
  struct Deps {
    std::function<platform::Task<CloudCallResult<CloudWire::ItemFiles>>(std::string)> files;
    std::function<platform::Task<CloudCallResult<CloudWire::LinkJob>>(std::string fileId, std::string length)> create;
    std::function<platform::Task<CloudCallResult<CloudWire::LinkJob>>(std::string linkJob)> job;
    std::function<platform::Task<std::optional<CloudKey>>()> key;
    std::function<void(const std::string&)> copy;
    std::function<platform::Task<void>(std::chrono::milliseconds)> sleep;
    std::function<std::int64_t()> nowMs;
    std::function<void(const std::string&)> log;
    std::string timeZone;    // empty: this computer's
    std::string linkOrigin;  // where link pages live
  };

  CloudLinkModel(CloudShelfItem item, const std::optional<CloudWire::Me>& me, Deps deps);
  // The sheet's model over the Cloud client and key provider; without a client it starts
  // failed ("not connected").
  static std::shared_ptr<CloudLinkModel> live(CloudShelfItem item, const std::optional<CloudWire::Me>& me, const CloudAPI* api,
                                              CloudKeyProviding* keys, platform::RunLoop& loop,
                                              std::function<void(const std::string&)> copy,
                                              std::function<void(const std::string&)> log, std::string linkOrigin);

  const CloudShelfItem item;
  const std::int64_t linkDaysMax;
  const std::optional<CloudWire::Usage> usage;

  platform::Published<CloudLinkLength> length{CloudLinkLength::hour};
  platform::Published<Phase> phase;

  bool canMake() const;
  platform::Task<void> makeLink();

  static CloudLinkWords::Failure failureText(const CloudCallFailure& failure, const std::optional<CloudWire::Usage>& usage,
                                             std::string_view timeZone);
  static CloudLinkWords::Failure waitText(const std::optional<CloudWire::Usage>& usage, std::string_view timeZone);

 private:
  void fail(CloudLinkWords::Failure failure);
  Deps deps_;
};

}  // namespace halvo
