#include "cloud/CloudLink.hpp"

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudText.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "platform/EnumText.hpp"
#include "platform/Http.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/RunLoop.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

namespace {

using Case = CloudLinkModel::Phase::Case;

std::string formatted(std::int64_t ms, const char* pattern, std::string_view timeZone) {
  return platform::formatDatePattern(static_cast<double>(ms), pattern, "en_GB", timeZone).value_or("");
}

const CloudLinkWords::Failure kNoAnswer{"Halvo Cloud didn't answer, so the link was not made.", "Try again", ""};

}  // namespace

std::string_view toString(CloudLinkLength length) {
  switch (length) {
    case CloudLinkLength::hour: return "1h";
    case CloudLinkLength::day: return "1d";
    case CloudLinkLength::week: return "1w";
    case CloudLinkLength::days30: return "30d";
    case CloudLinkLength::days90: return "90d";
    case CloudLinkLength::year: return "1y";
  }
  return "1h";
}

const std::vector<CloudLinkLength>& allCloudLinkLengths() {
  static const std::vector<CloudLinkLength> all{CloudLinkLength::hour,   CloudLinkLength::day,    CloudLinkLength::week,
                                                CloudLinkLength::days30, CloudLinkLength::days90, CloudLinkLength::year};
  return all;
}

std::optional<CloudLinkLength> cloudLinkLengthFromString(std::string_view text) {
  return platform::enumFromText(text, allCloudLinkLengths(), [](CloudLinkLength l) { return toString(l); });
}

std::string cloudLinkLengthWords(CloudLinkLength length) {
  switch (length) {
    case CloudLinkLength::hour: return "1 hour";
    case CloudLinkLength::day: return "1 day";
    case CloudLinkLength::week: return "1 week";
    case CloudLinkLength::days30: return "30 days";
    case CloudLinkLength::days90: return "90 days";
    case CloudLinkLength::year: return "1 year";
  }
  return {};
}

std::int64_t cloudLinkLengthSeconds(CloudLinkLength length) {
  switch (length) {
    case CloudLinkLength::hour: return 3'600;
    case CloudLinkLength::day: return 86'400;
    case CloudLinkLength::week: return 604'800;
    case CloudLinkLength::days30: return 2'592'000;
    case CloudLinkLength::days90: return 7'776'000;
    case CloudLinkLength::year: return 31'536'000;
  }
  return 0;
}

bool cloudLinkLengthAllowed(CloudLinkLength length, std::int64_t linkDaysMax) {
  switch (length) {
    case CloudLinkLength::hour:
    case CloudLinkLength::day: return linkDaysMax >= 1;
    case CloudLinkLength::week: return linkDaysMax >= 7;
    case CloudLinkLength::days30: return linkDaysMax >= 30;
    case CloudLinkLength::days90: return linkDaysMax >= 90;
    case CloudLinkLength::year: return linkDaysMax >= 365;
  }
  return false;
}

std::string cloudLinkUntilText(CloudLinkLength length, std::int64_t startMs, std::string_view timeZone) {
  const std::int64_t end = startMs + cloudLinkLengthSeconds(length) * 1000;
  const std::string time = formatted(end, "H:mm", timeZone);
  if (length == CloudLinkLength::hour) return "today at " + time;
  const char* day = length == CloudLinkLength::year ? "EEE d MMM yyyy" : "EEE d MMM";
  return formatted(end, day, timeZone) + " at " + time;
}

bool cloudLinkURLAllowed(std::string_view url, std::string_view linkOrigin) {
  if (!platform::isAllowedHttpOrigin(linkOrigin)) return false;
  std::string origin(linkOrigin);
  while (origin.ends_with('/')) origin.pop_back();
  if (url.find('#') != std::string_view::npos) return false;
  if (!url.starts_with(origin)) return false;
  std::string_view rest = url.substr(origin.size());
  // "https://halvo.app@elsewhere/" and "https://halvo.app.elsewhere/" start the same.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?') return false;
  for (char c : rest)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7f) return false;
  return true;
}

CloudLinkModel::CloudLinkModel(CloudShelfItem shelfItem, const std::optional<CloudWire::Me>& me, Deps deps)
    : item(std::move(shelfItem)),
      linkDaysMax(me ? me->ent.linkDaysMax : 0),
      usage(me ? std::optional<CloudWire::Usage>(me->usage) : std::nullopt),
      deps_(std::move(deps)) {
  length = linkDaysMax >= 7 ? CloudLinkLength::week : CloudLinkLength::hour;
}

std::shared_ptr<CloudLinkModel> CloudLinkModel::live(CloudShelfItem shelfItem, const std::optional<CloudWire::Me>& me,
                                                     const CloudAPI* api, CloudKeyProviding* keys, platform::RunLoop& loop,
                                                     std::function<void(const std::string&)> copy,
                                                     std::function<void(const std::string&)> log, std::string linkOrigin) {
  Deps d;
  d.files = [api](std::string itemId) -> platform::Task<CloudCallResult<CloudWire::ItemFiles>> {
    return [](const CloudAPI* client, std::string id) -> platform::Task<CloudCallResult<CloudWire::ItemFiles>> {
      if (!client) co_return std::unexpected(CloudCallFailure::noAnswer(0, true));
      co_return co_await client->itemFiles(std::move(id), std::nullopt);
    }(api, std::move(itemId));
  };
  d.create = [api](std::string fileId, std::string raw) -> platform::Task<CloudCallResult<CloudWire::LinkJob>> {
    return [](const CloudAPI* client, std::string file, std::string lengthRaw) -> platform::Task<CloudCallResult<CloudWire::LinkJob>> {
      if (!client) co_return std::unexpected(CloudCallFailure::noAnswer(0, true));
      CloudWire::LinkBody body{lengthRaw};
      DropReply reply = co_await client->postReply("/v1/cloud/files/" + CloudAPI::pathId(file) + "/link", body.json());
      co_return readCloudAnswer<CloudWire::LinkJob>(reply);
    }(api, std::move(fileId), std::move(raw));
  };
  d.job = [api](std::string linkJob) -> platform::Task<CloudCallResult<CloudWire::LinkJob>> {
    return [](const CloudAPI* client, std::string job) -> platform::Task<CloudCallResult<CloudWire::LinkJob>> {
      if (!client) co_return std::unexpected(CloudCallFailure::noAnswer(0, true));
      co_return co_await client->linkJob(std::move(job));
    }(api, std::move(linkJob));
  };
  d.key = [keys]() -> platform::Task<std::optional<CloudKey>> {
    return [](CloudKeyProviding* provider) -> platform::Task<std::optional<CloudKey>> {
      if (!provider) co_return std::nullopt;
      CloudKeyAnswer answer = co_await provider->key();
      if (!answer) co_return std::nullopt;
      co_return *answer;
    }(keys);
  };
  d.copy = std::move(copy);
  platform::RunLoop* on = &loop;
  d.sleep = [on](std::chrono::milliseconds wait) -> platform::Task<void> {
    return [](platform::RunLoop* where, std::chrono::milliseconds delay) -> platform::Task<void> {
      (void)co_await platform::sleepFor(*where, delay);
    }(on, wait);
  };
  d.nowMs = [on] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(on->clock().wallNow().time_since_epoch()).count();
  };
  d.log = log;
  d.linkOrigin = std::move(linkOrigin);
  auto model = std::make_shared<CloudLinkModel>(std::move(shelfItem), me, std::move(d));
  if (!api) {
    if (log) log("Halvo Cloud: link not made (Cloud is not connected on this Mac)");
    Phase failed;
    failed.kind = Case::failed;
    failed.failure = {"Halvo Cloud isn't connected on this Mac yet. Sign in to your Halvo account first.", "Done",
                      "Halvo Cloud: link not made (Cloud is not connected on this Mac)"};
    model->phase = failed;
  }
  return model;
}

bool CloudLinkModel::canMake() const {
  if (!cloudLinkLengthAllowed(length.get(), linkDaysMax)) return false;
  if (usage && usage->readAllowance >= 1 && usage->readUsed >= usage->readAllowance) return false;
  const Case now = phase.get().kind;
  return now == Case::choose || now == Case::failed;
}

void CloudLinkModel::fail(CloudLinkWords::Failure failure) {
  if (deps_.log) deps_.log(failure.log);
  Phase failed;
  failed.kind = Case::failed;
  failed.failure = std::move(failure);
  phase = failed;
}

CloudLinkWords::Failure CloudLinkModel::waitText(const std::optional<CloudWire::Usage>& readUsage, std::string_view timeZone) {
  const std::string when = readUsage ? formatted(readUsage->readResetsAt, "EEE d MMM", timeZone) : std::string("next month");
  return {"You've read this month's allowance from Cloud, so new links wait until " + when +
              ". Getting your own files back still works.",
          std::nullopt, "Halvo Cloud: link waits until " + when + " (this month's reading is used up)"};
}

CloudLinkWords::Failure CloudLinkModel::failureText(const CloudCallFailure& failure, const std::optional<CloudWire::Usage>& readUsage,
                                                    std::string_view timeZone) {
  if (failure.kind == CloudCallFailure::Case::refused) {
    const std::string& code = failure.server.rawCode;
    if (code == "allowance_used") return waitText(readUsage, timeZone);
    if (code == "link_days_over")
      return {"A link can't last that long on this account. Pick a shorter time and make it again.", std::nullopt,
              "Halvo Cloud: link refused (a lifetime longer than the account allows)"};
    if (code == "read_only")
      return {"Cloud is read-only, so new links wait. Links you already sent keep working until they end.", std::nullopt,
              "Halvo Cloud: link refused (Cloud is read-only)"};
    if (code == "not_found")
      return {"This file is no longer kept, so there is nothing to share.", "Done",
              "Halvo Cloud: link refused (the file is not kept any more)"};
  }
  if (failure.isOffline())
    return {"This Mac is offline, so the link was not made.", "Try again", "Halvo Cloud: link not made (offline)"};
  CloudLinkWords::Failure out = kNoAnswer;
  out.log = "Halvo Cloud: link not made (" + failure.description() + ")";
  return out;
}

platform::Task<void> CloudLinkModel::makeLink() {
  if (!canMake()) co_return;
  Phase making;
  making.kind = Case::making;
  phase = making;

  CloudCallResult<CloudWire::ItemFiles> listed = co_await deps_.files(item.id);
  if (!listed) {
    CloudLinkWords::Failure f = kNoAnswer;
    f.log = "Halvo Cloud: link not made (" + CloudCallFailure::noAnswer(0).description() + ")";
    fail(std::move(f));
    co_return;
  }
  if (listed->files.size() != 1) {
    fail({"A link shares one file, and this is a folder.", "Done",
          "Halvo Cloud: link not made (a folder has no single file to share)"});
    co_return;
  }
  const CloudWire::ItemFile file = listed->files.front();
  const CloudLinkLength chosen = length.get();
  CloudCallResult<CloudWire::LinkJob> created = co_await deps_.create(file.fileId, std::string(toString(chosen)));
  if (!created) {
    fail(failureText(created.error(), usage, deps_.timeZone));
    co_return;
  }
  const std::string until = cloudLinkUntilText(chosen, deps_.nowMs ? deps_.nowMs() : 0, deps_.timeZone);
  CloudWire::LinkJob latest = *created;
  while (latest.state == "copying") {
    Phase copying;
    copying.kind = Case::copying;
    copying.copied = latest.copied;
    copying.parts = latest.parts;
    phase = copying;
    co_await deps_.sleep(kCloudLinkPollEvery);
    CloudCallResult<CloudWire::LinkJob> polled = co_await deps_.job(latest.linkJob);
    if (polled) latest = *polled;
  }
  if (latest.state != "ready" || !latest.url) {
    fail({"The link could not be made: a part of the file did not copy on the server. Nothing was shared.", "Try again",
          "Halvo Cloud: link copy ended (the server could not copy every part; nothing shared)"});
    co_return;
  }
  if (!cloudLinkURLAllowed(*latest.url, deps_.linkOrigin)) {
    // The key must only ever go to our own link pages.
    CloudLinkWords::Failure f = kNoAnswer;
    f.log = "Halvo Cloud: link not made (the server's link is not on the link pages' origin; nothing copied)";
    fail(std::move(f));
    co_return;
  }
  std::optional<CloudKey> key = co_await deps_.key();
  std::optional<std::string> fragment;
  if (key) {
    auto fileId = base64URLDecode(file.fileId);
    auto wrap = base64URLDecode(file.wrap);
    if (fileId && wrap && fileId->size() == 16) {
      auto fileKey = cloudOpen(*key, *wrap, *fileId, kCloudWrapLabel);
      if (fileKey && fileKey->size() == 32) {
        auto made = linkKeyFragment(*fileKey);
        if (made) fragment = *made;
      }
    }
  }
  if (!fragment) {
    fail({"This Mac can't open the file's key right now, so the link was not copied. Try again in a moment.", "Try again",
          "Halvo Cloud: link made but not copied (the Cloud key or the file's wrap did not open)"});
    co_return;
  }
  if (deps_.copy) deps_.copy(*latest.url + *fragment);
  if (deps_.log) deps_.log("Halvo Cloud: link copied (" + cloudLinkLengthWords(chosen) + "; the key is in the #fragment, never sent)");
  Phase copied;
  copied.kind = Case::copied;
  copied.until = until;
  phase = copied;
}

}  // namespace halvo
