#include "cloud/CloudKeepTile.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cloud/CloudText.hpp"

namespace halvo {
namespace {
std::int64_t freeBytes(const CloudWire::Me& me) { return std::max<std::int64_t>(me.ent.quotaBytes - me.usage.reservedBytes, 0); }
}  // namespace

CloudKeepTile cloudStateWords(const CloudWire::Me& me) {
  if (me.hold) return {true, true, "On hold"};
  if (me.readOnly) return {true, true, "Read-only"};
  std::int64_t free = freeBytes(me);
  bool warn = static_cast<double>(me.ent.quotaBytes) * 0.1 > static_cast<double>(free);
  return {false, warn, formatByteCount(free) + " free"};
}

std::pair<std::string, std::string> keepTargetWords(const CloudWire::Me& me, std::optional<std::int64_t> droppedBytes) {
  if (cloudStateWords(me).locked) return {"Cloud is read-only for now", "nothing uploads"};
  std::string detail = formatByteCount(freeBytes(me)) + " free";
  if (droppedBytes) detail = formatByteCount(*droppedBytes) + " \u00B7 " + detail;
  return {"Let go to keep it in Cloud", detail};
}

CloudLockedDrop cloudLockedDrop(const CloudWire::Me& me, const std::optional<std::string>& droppedName) {
  CloudLockedDrop pane;
  pane.hint = droppedName ? *droppedName + " stays on this Mac. Nothing was uploaded." : std::string("Nothing was uploaded.");
  pane.state = "read-only";
  if (me.hold) {
    pane.sentence =
        "Cloud is on hold for this account after a report, so keeping, getting back and links wait until the developers "
        "have looked.";
    pane.actionTitle = "Write to us";
    pane.action = CloudLockedDrop::Action::writeToUs;
    pane.log = "Halvo Cloud: a drop on Keep in Cloud was not kept (account on hold; nothing uploaded)";
    return pane;
  }
  std::string why = me.readOnly ? me.readOnly->why : std::string("unknown");
  if (why == "over") {
    pane.sentence = "You keep " + formatByteCount(me.usage.keptBytes + me.usage.trashBytes) +
                    ", more than your storage plan holds, so Cloud is read-only until you're under " +
                    formatByteCount(me.ent.quotaBytes) + ". Nothing is deleted.";
  } else {
    pane.sentence = "Cloud is read-only right now, so nothing new is kept.";
  }
  pane.more = "Getting your files back still works.";
  pane.log = "Halvo Cloud: a drop on Keep in Cloud was not kept (read-only, " + why + "; nothing uploaded)";
  return pane;
}

CloudFailure lockedFailure(const CloudWire::Me& me, const std::optional<std::string>& droppedName) {
  CloudLockedDrop pane = cloudLockedDrop(me, droppedName);
  CloudFailure f;
  f.kind = me.hold ? CloudFailure::Kind::hold : CloudFailure::Kind::readOnly;
  f.sentence = pane.sentence + " " + pane.hint;
  f.actionTitle = pane.actionTitle;
  if (pane.action) f.action = CloudFailure::Action::writeToUs;
  f.log = pane.log;
  return f;
}

std::optional<CloudEntitlement> CloudEntitlement::decode(std::string_view text) {
  auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  CloudEntitlement out;
  auto field = [&](const char* key, std::int64_t& into, bool wide) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    std::int64_t v = it->get<std::int64_t>();
    if (!wide && (v < INT32_MIN || v > INT32_MAX)) return false;
    into = v;
    return true;
  };
  if (!field("v", out.v, true) || !field("quotaBytes", out.quotaBytes, true) || !field("fileMaxBytes", out.fileMaxBytes, true) ||
      !field("linkDaysMax", out.linkDaysMax, true) || !field("readBytesMonth", out.readBytesMonth, true)) {
    return std::nullopt;
  }
  return out;
}

std::string CloudEntitlement::encoded() const {
  nlohmann::ordered_json json;
  json["v"] = v;
  json["quotaBytes"] = quotaBytes;
  json["fileMaxBytes"] = fileMaxBytes;
  json["linkDaysMax"] = linkDaysMax;
  json["readBytesMonth"] = readBytesMonth;
  return json.dump();
}

}  // namespace halvo
