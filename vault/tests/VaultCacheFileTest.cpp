#include "vault/VaultCacheFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/crypto/Hash.hpp"
#include "vault/tests/DamagedText.hpp"

namespace halvo {
namespace {

using nlohmann::json;
using platform::Bytes;

Bytes id16(std::uint8_t fill) { return Bytes(16, fill); }

// Contents with every optional part filled, so round trips cover the whole schema.
VaultCacheContents fullContents() {
  auto c = VaultCacheContents::fresh(Bytes{0x0a, 0x1b, 0xff}, 3, Bytes(32, 0x5a));
  c.cursor = 18446744073709551615ULL;
  c.rows.push_back({id16(1), 1, 3, Bytes{1, 2, 3}, VaultRowState::live, 1700000000000});
  c.rows.push_back({id16(2), 18446744073709551614ULL, 2, Bytes{}, VaultRowState::tombstone, std::nullopt});
  c.outbox.push_back({id16(9), id16(1), 0, 3, Bytes{7}, VaultRowState::trashed, true, false, 5, 6});
  c.outbox.push_back({id16(8), id16(2), 4, 3, Bytes{8}, VaultRowState::live, false, true, 5, std::nullopt});
  c.hlc = {9007199254740991, 4};
  c.highestSeen = {{"01010101010101010101010101010101", 18446744073709551615ULL}};
  c.heldChanges.push_back({id16(1), "issuer", c.rows[0], -5});
  c.dismissedDuplicates = {"abc", "d\xC3\xA9"};
  c.pendingPush = VaultPendingPush{id16(3), Bytes{'{', '}'}, {id16(9), id16(8)}, 12};
  c.setAside = std::vector<VaultSetAsideItem>{
      {id16(4), 2, 1, VaultRowState::trashed, Bytes{4}, VaultSetAsideItem::Reason::absentAfterResync, 99}};
  c.resync = VaultResyncState{5, {"a", "b"}, 7, 8};
  c.rotation = VaultRotationState{4, 1, 10, {id16(5)}, std::map<std::string, std::uint64_t>{{"k", 3}}, {{"k", 2}}, 1};
  return c;
}

Bytes fileWithBody(const std::string& body) { return cacheFileWithBody(body); }

json bodyOf(const Bytes& file) { return json::parse(file.begin() + 50, file.end()); }

std::string reasonFor(const Bytes& file) {
  auto read = VaultCacheFile::parse(file);
  EXPECT_EQ(read.kind, VaultCacheRead::Kind::unreadable);
  return read.reason;
}

TEST(VaultCacheFile, RoundTripsEveryField) {
  for (const auto& contents : {fullContents(), VaultCacheContents::fresh(Bytes{1}, 1, Bytes(32, 0))}) {
    auto file = VaultCacheFile::encode(contents);
    ASSERT_TRUE(file);
    EXPECT_EQ(Bytes(file->begin(), file->begin() + 18), platform::bytesOf("halvo-codes-cache\n"));
    EXPECT_EQ(Bytes(file->begin() + 18, file->begin() + 50),
              platform::sha256(platform::ByteView(*file).subspan(50)));
    auto read = VaultCacheFile::parse(*file);
    ASSERT_EQ(read.kind, VaultCacheRead::Kind::contents) << read.reason;
    EXPECT_EQ(read.contents, contents);
  }
}

TEST(VaultCacheFile, BodyIsSortedCompactJsonWithStandardBase64) {
  auto file = VaultCacheFile::encode(fullContents());
  std::string body(file->begin() + 50, file->end());
  EXPECT_EQ(body.find(' '), std::string::npos);
  EXPECT_TRUE(body.starts_with("{\"cursor\":18446744073709551615,\"dismissedDuplicates\":"));
  EXPECT_NE(body.find("\"vaultId\":\"Chv/\""), std::string::npos);  // padded standard alphabet
  EXPECT_NE(body.find("\"heldAt\":-5"), std::string::npos);
  // Absent optionals are left out, an empty set-aside list is kept.
  auto fresh = VaultCacheContents::fresh(Bytes{1}, 1, Bytes{});
  fresh.setAside = std::vector<VaultSetAsideItem>{};
  json written = bodyOf(*VaultCacheFile::encode(fresh));
  EXPECT_FALSE(written.contains("pendingPush"));
  EXPECT_FALSE(written.contains("rotation"));
  EXPECT_EQ(written["setAside"], json::array());
  EXPECT_EQ(VaultCacheFile::parse(*VaultCacheFile::encode(fresh)).contents, fresh);
}

// Rows and writes across several chunks, and seen revisions with keys that need escaping.
VaultCacheContents manyRows(int count) {
  auto c = fullContents();
  for (int i = 0; i < count; ++i) {
    Bytes id = id16(static_cast<std::uint8_t>(i));
    id[0] = static_cast<std::uint8_t>(i >> 8);
    c.outbox.push_back({id16(7), id, static_cast<std::uint64_t>(i), 3, Bytes(i % 5, 1),
                        i % 2 ? VaultRowState::tombstone : VaultRowState::live, i % 3 == 0, i % 4 == 0, -i,
                        i % 2 ? std::optional<std::int64_t>(i) : std::nullopt});
    c.rows.push_back({id, static_cast<std::uint64_t>(i + 1), 3, Bytes(i % 7, static_cast<std::uint8_t>(i)),
                      i % 3 ? VaultRowState::live : VaultRowState::trashed,
                      i % 2 ? std::optional<std::int64_t>(i) : std::nullopt});
  }
  c.highestSeen["quote\"back\\slash\ttab"] = 7;
  c.highestSeen["d\xC3\xA9j\xC3\xA0"] = 8;
  return c;
}

std::string bodyText(const VaultCacheContents& c) {
  auto file = VaultCacheFile::encode(c);
  EXPECT_TRUE(file);
  return std::string(file->begin() + 50, file->end());
}

TEST(VaultCacheFile, BodyIsExactlyNlohmannsCompactDump) {
  for (int count : {0, 1, 200}) {
    auto body = bodyText(manyRows(count));
    EXPECT_EQ(json::parse(body).dump(), body) << count;
  }
  auto c = manyRows(3);
  c.highestSeen["\xFF"] = 1;
  const auto refused = VaultCacheFile::encode(c);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), VaultCacheFile::EncodeError::textNotUtf8);
}

// Each chunk of rows keeps its text between saves; a changed row must never be written
// with its old text, whether its chunk was changed in place or copied.
TEST(VaultCacheFile, AChangedRowIsWrittenAfreshAfterEarlierSaves) {
  auto original = manyRows(200);
  auto before = bodyText(original);
  auto changed = original;  // shares every chunk, and their texts
  VaultRow edited = *changed.rows.findIf([](const VaultRow& r) { return r.revision == 100; });
  edited.blob = Bytes{9, 9, 9};
  ASSERT_TRUE(changed.rows.replaceFirst([](const VaultRow& r) { return r.revision == 100; }, VaultRow(edited)));
  changed.rows.eraseIf([](const VaultRow& r) { return r.revision == 150; });
  changed.rows.push_back({id16(0xee), 5, 3, Bytes{1}, VaultRowState::live, std::nullopt});
  changed.outbox[150].sentAt = 99;
  auto changedBody = bodyText(changed);
  EXPECT_EQ(bodyText(original), before);

  // The same contents built afresh, with no kept texts.
  VaultCacheContents rebuilt = changed;
  rebuilt.rows = VaultRowList(std::vector<VaultRow>(changed.rows.begin(), changed.rows.end()));
  const auto& ops = std::as_const(changed).outbox;
  rebuilt.outbox = VaultSharedVector<VaultOutboxOp>(std::vector<VaultOutboxOp>(ops.begin(), ops.end()));
  EXPECT_EQ(changedBody, bodyText(rebuilt));
  EXPECT_EQ(VaultCacheFile::parse(*VaultCacheFile::encode(changed)).contents, changed);

  // Changed in place: this copy is the chunks' one owner now.
  original = VaultCacheContents{};
  ASSERT_TRUE(changed.rows.replaceFirst([](const VaultRow& r) { return r.revision == 1; },
                                        VaultRow{id16(0), 1, 3, Bytes{4, 4}, VaultRowState::live, std::nullopt}));
  rebuilt.rows = VaultRowList(std::vector<VaultRow>(changed.rows.begin(), changed.rows.end()));
  EXPECT_EQ(bodyText(changed), bodyText(rebuilt));
}

TEST(VaultCacheFile, LayoutRefusals) {
  Bytes good = *VaultCacheFile::encode(fullContents());
  Bytes magicOnly = VaultCacheFile::magic();
  Bytes fifty = magicOnly;
  fifty.resize(50, 0);
  Bytes fiftyOne = fifty;
  fiftyOne.push_back('{');
  Bytes noLineFeed(good.begin(), good.begin() + 17);
  Bytes otherLine = good;
  otherLine[17] = ' ';
  EXPECT_EQ(reasonFor({}), "empty file");
  EXPECT_EQ(reasonFor(noLineFeed), "not a codes cache file");
  EXPECT_EQ(reasonFor(otherLine), "not a codes cache file");
  EXPECT_EQ(reasonFor(fifty), "truncated");
  EXPECT_EQ(reasonFor(fiftyOne), "checksum mismatch (truncated or changed)");
  for (std::size_t at : {std::size_t{18}, std::size_t{49}, std::size_t{50}, good.size() / 2, good.size() - 1}) {
    Bytes flipped = good;
    flipped[at] ^= 0x01;
    EXPECT_EQ(reasonFor(flipped), "checksum mismatch (truncated or changed)") << at;
  }
  Bytes longer = good;
  longer.push_back('\n');
  EXPECT_EQ(reasonFor(longer), "checksum mismatch (truncated or changed)");
}

TEST(VaultCacheFile, FormatIsReadFirst) {
  auto newer = VaultCacheFile::parse(fileWithBody("{\"format\":3}"));
  EXPECT_EQ(newer.kind, VaultCacheRead::Kind::newerFormat);
  EXPECT_EQ(newer.format, 3);
  struct Case {
    std::string body;
    std::string reason;
  };
  const Case cases[] = {
      {"{\"format\":\"2\"}", "contents unreadable (no format)"},
      {"[2]", "contents unreadable (no format)"},
      {"not json", "contents unreadable (no format)"},
      {"{\"format\":2.5}", "contents unreadable (no format)"},
      {"{\"format\":1}", "format 1 from a preview build (retired blob version 1)"},
      {"{\"format\":0}", "format 0 is not one Halvo wrote"},
      {"{\"format\":-4}", "format -4 is not one Halvo wrote"},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonFor(fileWithBody(c.body)), c.reason) << c.body;
}

TEST(VaultCacheFile, ContentsProblemsNameTheirPath) {
  json base = bodyOf(*VaultCacheFile::encode(fullContents()));
  struct Case {
    std::function<void(json&)> change;
    std::string problem;
  };
  const Case cases[] = {
      {[](json& b) { b.erase("outbox"); }, "missing outbox"},
      {[](json& b) { b["rows"][0].erase("blob"); }, "missing blob"},
      {[](json& b) { b["rows"][0]["state"] = "archived"; }, "bad rows.Index 0.state"},
      {[](json& b) { b["rows"][1]["revision"] = -1; }, "bad rows.Index 1.revision"},
      {[](json& b) { b["rows"][1]["epoch"] = 4294967296ULL; }, "bad rows.Index 1.epoch"},
      {[](json& b) { b["vaultId"] = "not base64!"; }, "bad vaultId"},
      {[](json& b) { b["keyCheck"] = nullptr; }, "bad keyCheck"},
      {[](json& b) { b["heldChanges"][0]["row"]["itemId"] = 5; }, "bad heldChanges.Index 0.row.itemId"},
      {[](json& b) { b["highestSeen"]["x"] = "1"; }, "bad highestSeen.x"},
      {[](json& b) { b["setAside"][0]["reason"] = "lost"; }, "bad setAside.Index 0.reason"},
      {[](json& b) { b["rotation"]["damaged"][0] = "%%%"; }, "bad rotation.damaged.Index 0"},
      {[](json& b) { b["outbox"] = json::object(); }, "bad outbox"},
  };
  for (const auto& c : cases) {
    json body = base;
    c.change(body);
    EXPECT_EQ(reasonFor(fileWithBody(body.dump())), "contents unreadable (" + c.problem + ")") << c.problem;
  }
}

TEST(VaultCacheFile, OptionalPartsAndUnknownKeys) {
  json body = bodyOf(*VaultCacheFile::encode(fullContents()));
  for (const char* key : {"pendingPush", "setAside", "resync"}) body.erase(key);
  body["rotation"] = nullptr;
  body["futureKey"] = {{"x", 1}};
  body["rows"][0]["alsoNew"] = true;
  auto read = VaultCacheFile::parse(fileWithBody(body.dump()));
  ASSERT_EQ(read.kind, VaultCacheRead::Kind::contents) << read.reason;
  EXPECT_FALSE(read.contents.pendingPush);
  EXPECT_FALSE(read.contents.rotation);
  EXPECT_EQ(read.contents.rows, fullContents().rows);
  // Unknown keys do not survive the next write.
  json rewritten = bodyOf(*VaultCacheFile::encode(read.contents));
  EXPECT_FALSE(rewritten.contains("futureKey"));
  EXPECT_FALSE(rewritten["rows"][0].contains("alsoNew"));
}

TEST(VaultCacheFile, ClockRange) {
  json body = bodyOf(*VaultCacheFile::encode(fullContents()));
  body["hlc"] = {{"wall", 9007199254740991LL}, {"logical", 0}};
  EXPECT_EQ(VaultCacheFile::parse(fileWithBody(body.dump())).kind, VaultCacheRead::Kind::contents);
  body["hlc"]["wall"] = 9007199254740992LL;
  EXPECT_EQ(reasonFor(fileWithBody(body.dump())), "clock out of range");
  body["hlc"] = {{"wall", 0}, {"logical", -1}};
  EXPECT_EQ(reasonFor(fileWithBody(body.dump())), "clock out of range");
}

TEST(VaultCacheFile, TextsThatAreNotUTF8CannotBeEncoded) {
  auto c = VaultCacheContents::fresh(Bytes{1}, 1, Bytes{});
  c.dismissedDuplicates = {"\xFF"};
  EXPECT_FALSE(VaultCacheFile::encode(c));
}

TEST(VaultRecordChecks, Rows) {
  struct Case {
    VaultRow row;
    std::string problem;  // empty: sound
  };
  const Case cases[] = {
      {{Bytes(15, 1), 0, 1, {}, VaultRowState::live, {}}, "item id of 15 bytes"},
      {{id16(1), 0, 1, {}, VaultRowState::live, {}}, "revision 0 outside 1...2^64-2"},
      {{id16(1), 18446744073709551615ULL, 1, {}, VaultRowState::live, {}},
       "revision 18446744073709551615 outside 1...2^64-2"},
      {{id16(1), 18446744073709551614ULL, 1, {}, VaultRowState::live, {}}, ""},
      {{id16(1), 1, 0, {}, VaultRowState::live, {}}, "epoch 0"},
      {{id16(1), 1, 1, {}, VaultRowState::live, -1}, "writtenAt -1 outside 0...2^53-1"},
      {{id16(1), 1, 1, {}, VaultRowState::live, 9007199254740991}, ""},
      {{id16(1), 1, 1, {}, VaultRowState::live, 9007199254740992}, "writtenAt 9007199254740992 outside 0...2^53-1"},
  };
  for (const auto& c : cases) {
    auto result = c.row.validate();
    EXPECT_EQ(result ? std::string() : result.error().description(), c.problem);
  }
}

TEST(VaultRecordChecks, OutboxWrites) {
  auto op = [](Bytes opId, Bytes itemId, std::uint64_t base, std::uint32_t epoch, std::int64_t madeAt) {
    return VaultOutboxOp{std::move(opId), std::move(itemId), base, epoch, {}, VaultRowState::live, false, false,
                         madeAt, -7};
  };
  struct Case {
    VaultOutboxOp op;
    std::string problem;
  };
  const Case cases[] = {
      {op(Bytes(3, 1), Bytes(20, 1), 0, 0, -1), "op id of 3 bytes"},
      {op(id16(1), Bytes(20, 1), 0, 1, 0), "item id of 20 bytes"},
      {op(id16(1), id16(2), 18446744073709551613ULL, 1, 0), ""},
      {op(id16(1), id16(2), 18446744073709551614ULL, 1, 0), "base revision 18446744073709551614 leaves no next revision"},
      {op(id16(1), id16(2), 0, 0, 0), "epoch 0"},
      {op(id16(1), id16(2), 0, 1, 9007199254740992), "madeAt 9007199254740992 outside 0...2^53-1"},
  };
  for (const auto& c : cases) {
    auto result = c.op.validate();
    EXPECT_EQ(result ? std::string() : result.error().description(), c.problem);
  }
  EXPECT_EQ(VaultRecordProblem::belowSeen(3, 7).description(), "row at revision 3, already saw 7");
  EXPECT_EQ(VaultRecordProblem::outOfOrder(2, 5).description(), "write based on revision 2, expected 5");
}

}  // namespace
}  // namespace halvo
