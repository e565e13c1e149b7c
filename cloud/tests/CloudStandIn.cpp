#include "cloud/tests/CloudStandIn.hpp"

#include <stdexcept>

#include "platform/crypto/Hash.hpp"

namespace halvo::test {

using Json = nlohmann::json;

namespace {
std::vector<std::string> pieces(const std::string& path) {
  std::vector<std::string> out;
  std::string p = path.substr(0, path.find('?'));
  std::size_t start = 1;
  while (start <= p.size()) {
    auto end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    out.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
}  // namespace

platform::Task<SyncTransportResult> CloudStandIn::send(SyncTransportRequest request, std::int64_t) {
  Seen s;
  s.method = request.method;
  auto at = request.url.find("/v1/");
  s.path = at == std::string::npos ? request.url : request.url.substr(at);
  s.headers = request.headers;
  s.body = request.body.value_or("");
  seen.push_back(s);
  if (hangWhen && hangWhen(s)) {
    // Never answered: the waiting task is dropped with the completion, as a killed
    // process would leave it.
    SyncTransportResult never = co_await platform::awaitCompletion<SyncTransportResult>(
        [](platform::Completion<SyncTransportResult>, std::stop_token) {});
    co_return never;
  }
  if (!scripts.empty()) {
    if (auto scripted = scripts.front()(s)) {
      scripts.pop_front();
      co_return *scripted;
    }
  }
  co_return handle(s);
}

Json CloudStandIn::me() const {
  Json usage = {{"keptBytes", 0},    {"trashBytes", 0}, {"uploadingBytes", 0}, {"pendingFreeBytes", 0},
                {"reservedBytes", 0}, {"files", 0},      {"readUsed", 0},       {"readAllowance", 0},
                {"readResetsAt", 0}};
  Json ent = {{"v", 1},        {"quotaBytes", quotaBytes}, {"fileMaxBytes", 10'000'000'000}, {"linkDaysMax", 30},
              {"readBytesMonth", 1}, {"state", "active"}, {"reason", "ok"},                   {"linksEndNow", false}};
  Json out = {{"uid", uid}, {"ent", ent}, {"usage", usage}, {"hold", hold}};
  if (key) out["key"] = *key;
  if (readOnly) out["readOnly"] = Json{{"why", *readOnly}};
  return out;
}

SyncTransportResult CloudStandIn::handle(const Seen& s) {
  std::vector<std::string> p = pieces(s.path);
  if (p.size() < 2 || p[0] != "v1" || p[1] != "cloud") return refusal(404, "not_found");
  if (s.method == "GET" && p.size() == 3 && p[2] == "me") return answer(200, me().dump());
  if (p.size() >= 4 && p[2] == "web" && p[3] == "approvals") {
    if (s.method == "GET" && p.size() == 4) return answer(200, Json{{"approvals", approvals}}.dump());
    if (s.method == "POST" && p.size() == 6) {
      for (auto& a : approvals) {
        if (a["requestId"] != p[4]) continue;
        Json body = Json::parse(s.body);
        if (p[5] == "nonce") {
          if (a["state"] != "waiting") return refusal(409, "approval_state");
          a["macNonce"] = body["macNonce"];
          if (auto t = tabNonces.find(p[4]); t != tabNonces.end()) {
            a["state"] = "revealed";
            a["tabNonce"] = t->second;
          }
          return answer(200, "{}");
        }
        if (p[5] == "answer") {
          answers[p[4]] = body;
          a["state"] = "answered";
          return answer(200, "{}");
        }
      }
      return refusal(404, "not_found");
    }
  }
  if (s.method == "PUT" && p.size() == 3 && p[2] == "key") {
    if (keyExistsOnPut) return refusal(409, "key_exists");
    Json body = Json::parse(s.body);
    bool stored = !key.has_value();
    if (!key) key = body;
    return answer(200, Json{{"key", *key}, {"stored", stored}}.dump());
  }
  if (s.method == "GET" && p.size() == 3 && p[2] == "items") {
    Json list = Json::array();
    for (const auto& [id, item] : items) {
      std::int64_t bytes = 0;
      for (const auto& [fid, f] : item.files) bytes += f.row["realBytes"].get<std::int64_t>();
      list.push_back(Json{{"itemId", id}, {"kind", item.reserve.value("kind", "file")}, {"nameCt", item.reserve.value("nameCt", "")},
                          {"files", item.files.size()}, {"realBytes", bytes}, {"state", item.state}, {"keptAt", 1000}});
    }
    return answer(200, Json{{"items", list}}.dump());
  }
  if (s.method == "POST" && p.size() == 3 && p[2] == "exports") {
    Json body = Json::parse(s.body);
    return answer(200, Json{{"exportId", body["exportId"]}, {"free", true}, {"nextFreeAt", 0}}.dump());
  }
  if (s.method == "POST" && p.size() == 3 && p[2] == "items") {
    Json body = Json::parse(s.body);
    std::string id = body["itemId"].get<std::string>();
    if (items.contains(id)) return refusal(409, "item_reused");
    items[id].reserve = body;
    return answer(200, Json{{"itemId", id}, {"state", "uploading"}, {"again", false}}.dump());
  }
  if (s.method == "GET" && p.size() == 4 && p[2] == "items") {
    auto it = items.find(p[3]);
    if (it == items.end()) return refusal(404, "not_found");
    const Item& item = it->second;
    if (s.path.find("manifest=1") != std::string::npos) {
      if (!item.manifestCt) return refusal(404, "not_found");
      return answer(200, platform::stringOf(*base64URLDecode(*item.manifestCt)));
    }
    std::size_t from = 0;
    if (auto c = s.path.find("cursor="); c != std::string::npos) from = std::stoul(s.path.substr(c + 7));
    Json files = Json::array();
    for (std::size_t i = from; i < item.fileOrder.size() && i < from + filesPageSize; ++i) {
      const Json& row = item.files.at(item.fileOrder[i]).row;
      files.push_back(Json{{"fileId", row["fileId"]}, {"wrap", row["wrap"]}, {"realBytes", row["realBytes"]},
                           {"storedBytes", row["storedBytes"]}, {"parts", row["parts"]}, {"packing", row["packing"]}});
    }
    Json out{{"itemId", p[3]}, {"kind", item.manifestCt ? "folder" : "file"}, {"state", item.state}, {"keyEpoch", 1},
             {"files", files}};
    if (from + filesPageSize < item.fileOrder.size()) out["cursor"] = std::to_string(from + filesPageSize);
    return answer(200, out.dump());
  }
  if (s.method == "GET" && p.size() == 5 && p[2] == "files" && p[4] == "header") {
    for (const auto& [id, item] : items)
      if (auto f = item.files.find(p[3]); f != item.files.end())
        return answer(200, platform::stringOf(*base64URLDecode(f->second.row["headerBlob"].get<std::string>())));
    return refusal(404, "not_found");
  }
  if (s.method == "GET" && p.size() == 6 && p[2] == "files" && p[4] == "parts") {
    for (const auto& [id, item] : items) {
      auto f = item.files.find(p[3]);
      if (f == item.files.end()) continue;
      auto part = f->second.parts.find(std::stoll(p[5]));
      if (part == f->second.parts.end()) return refusal(404, "not_found");
      std::string bytes = part->second;
      auto flipped = tamperPart.find(part->first);
      const bool flipThis = flipped != tamperPart.end() && flipped->second > 0;
      if (flipThis) --flipped->second;
      if ((flipThis || tamperParts > 0) && !bytes.empty()) {
        if (!flipThis) --tamperParts;
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
      }
      return answer(200, bytes);
    }
    return refusal(404, "not_found");
  }
  if (p.size() == 5 && p[2] == "items") {
    auto it = items.find(p[3]);
    if (it == items.end()) return refusal(404, "not_found");
    Item& item = it->second;
    if (p[4] == "files") {
      Json body = Json::parse(s.body);
      for (const Json& row : body["files"]) {
        std::string fileId = row["fileId"].get<std::string>();
        if (!item.files.contains(fileId)) item.fileOrder.push_back(fileId);
        item.files[fileId].row = row;
      }
      return answer(200, Json{{"added", body["files"].size()}, {"files", item.files.size()}, {"realBytes", 0}}.dump());
    }
    if (p[4] == "abort") {
      item.aborted = true;
      item.state = "aborted";
      return answer(200, Json{{"itemId", p[3]}, {"aborted", true}}.dump());
    }
    if (p[4] == "commit") {
      Json body = Json::parse(s.body);
      if (body.contains("manifestCt")) item.manifestCt = body["manifestCt"].get<std::string>();
      for (const std::string& fileId : dropPartOnCommit) {
        if (item.files.contains(fileId)) item.files[fileId].parts.erase(0);
      }
      dropPartOnCommit.clear();
      Json missing = Json::array();
      for (const auto& id : item.fileOrder) {
        const File& f = item.files[id];
        Json indexes = Json::array();
        for (std::int64_t i = 0; i < f.row["parts"].get<std::int64_t>(); ++i)
          if (!f.parts.contains(i)) indexes.push_back(i);
        if (!indexes.empty()) missing.push_back(Json{{"fileId", id}, {"indexes", indexes}});
      }
      if (!missing.empty()) return refusal(409, "parts_missing", Json{{"files", missing}, {"filesMissing", missing.size()}});
      if (checkingAnswers > 0) {
        --checkingAnswers;
        return answer(200, Json{{"itemId", p[3]}, {"checked", {{"files", 0}, {"parts", 1}}}, {"checking", true}}.dump());
      }
      item.state = "kept";
      return answer(200, Json{{"itemId", p[3]}, {"keptAt", 1000}, {"checked", {{"files", item.files.size()}}}}.dump());
    }
  }
  if (s.method == "PUT" && p.size() == 6 && p[2] == "files" && p[4] == "parts") {
    std::string fileId = p[3];
    std::int64_t index = std::stoll(p[5]);
    for (auto& [id, item] : items) {
      auto f = item.files.find(fileId);
      if (f == item.files.end()) continue;
      std::int64_t parts = f->second.row["parts"];
      std::int64_t size = f->second.row["realBytes"];
      if (index < 0 || index >= parts) return refusal(400, "chunk_index");
      std::int64_t plain = index < parts - 1 ? kDropChunkBytes : size - kDropChunkBytes * (parts - 1);
      if (static_cast<std::int64_t>(s.body.size()) != plain + 28) return refusal(400, "chunk_size");
      auto sha = s.headers.find("X-Sha256");
      if (sha == s.headers.end() || sha->second != sha256Hex(viewOf(s.body))) return refusal(400, "part_mismatch");
      if (std::to_string(s.body.size()) != s.headers.at("Content-Length")) return refusal(400, "invalid");
      f->second.parts[index] = s.body;
      return answer(200, Json{{"index", index}, {"partsStored", f->second.parts.size()}, {"bytesStored", 0}}.dump());
    }
    return refusal(404, "not_found");
  }
  return refusal(404, "not_found");
}

std::map<std::string, std::string> CloudStandIn::unseal(const std::string& itemId, const CloudKey& cloudKey) const {
  std::map<std::string, std::string> out;
  const Item& item = items.at(itemId);
  auto itemBytes = *base64URLDecode(itemId);
  std::map<std::string, std::string> pathOf;
  if (item.manifestCt) {
    auto list = cloudOpen(cloudKey, *base64URLDecode(*item.manifestCt), itemBytes, kCloudManifestLabel);
    if (!list) throw std::runtime_error("manifest does not open");
    Json parsed = Json::parse(platform::stringOf(*list));
    for (const Json& f : parsed["files"]) {
      pathOf[f["fileId"].get<std::string>()] = f["path"].get<std::string>();
    }
  }
  for (const auto& id : item.fileOrder) {
    const File& f = item.files.at(id);
    auto fileId = *base64URLDecode(id);
    auto fileKey = cloudOpen(cloudKey, *base64URLDecode(f.row["wrap"].get<std::string>()), fileId, kCloudWrapLabel);
    if (!fileKey) throw std::runtime_error("wrap does not open");
    auto keys = DropKeys::derive(*fileKey, fileId);
    auto meta = openHeader(*base64URLDecode(f.row["headerBlob"].get<std::string>()), *keys);
    if (!meta) throw std::runtime_error("header does not open");
    std::string plain;
    for (const auto& [index, sealed] : f.parts) {
      auto opened = openChunkData(viewOf(sealed), index, meta->size, *keys);
      if (!opened) throw std::runtime_error("part does not open");
      plain += platform::stringOf(*opened);
    }
    out[item.manifestCt ? pathOf[id] : std::string()] = plain;
  }
  return out;
}

}  // namespace halvo::test
