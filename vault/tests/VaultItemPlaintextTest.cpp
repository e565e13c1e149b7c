/*
 * Builds vault records as JSON text, runs them through VaultItemPlaintext::read and compares the
 * item or the named error that comes back. Most code cases start from totp(), which makes one
 * valid record, and then add, drop or replace a member so that a refusal has a single cause.
 * Accepted items are written with encoded() and often read again, which ties reading, writing and
 * equality together. Further down, read and readFully get the same bytes and must agree; the
 * random inputs there come from generators with fixed seeds, so a failing text turns up again on
 * the next run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "vault/VaultItemPlaintext.hpp"
#include "vault/tests/DamagedText.hpp"
#include "platform/Result.hpp"

using namespace halvo;

namespace {

// The size travels with the pointer, so damaged UTF-8 and control bytes reach the reader unchanged
// and no terminator is looked for.
platform::Result<VaultItemPlaintext, VaultItemError> readText(std::string_view text) {
  return VaultItemPlaintext::read(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A valid TOTP code; `extra` members are spliced in before the closing brace, and a key
// named in `drop` is left out.
std::string totp(std::string_view extra = "", std::string_view drop = "") {
  // A vector rather than a map, because the order of members is part of what the tests compare:
  // unknown members are written back in the order they were read.
  std::vector<std::pair<std::string, std::string>> members = {
      {"schema", "1"},       {"type", "\"otp\""},      {"kind", "\"totp\""},
      {"secret", "\"JBFHX9CSUMMI2IFV\""},              {"algorithm", "\"SHA1\""},
      {"digits", "6"},       {"period", "30"},         {"createdAt", "1000"},
      {"origin", "{\"via\":\"manual\",\"at\":1000}"},
  };
  std::string out = "{";
  for (const auto& [k, v] : members) {
    if (k == drop) continue;
    // Anything beyond the opening brace means a member was already written, so dropping the first
    // one, "schema", still leaves no stray comma.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  // The comma relies on at least one member standing before it, which holds because a single name
  // can be dropped out of nine. To change a member's value, pass its key in `drop` and the new
  // member in `extra`; otherwise the key would appear twice and the parser would refuse the text.
  if (!extra.empty()) out += std::string(",") + std::string(extra);
  return out + "}";
}

// An unexpected success is recorded as a failure but does not stop the test. The notAnObject
// returned then is only a filler that lets the caller's comparison go ahead.
VaultItemError errorOf(std::string_view text) {
  auto r = readText(text);
  EXPECT_FALSE(r) << text;
  return r ? VaultItemError::notAnObject() : r.error();
}

}  // namespace

// Members are judged in order, "schema" before "type". A value of the wrong JSON type counts as
// missing, as with the text "1" for schema, while a number out of range, such as 0, is invalid.
TEST(VaultItemPlaintext, EnvelopeAndKinds) {
  using ItemError = VaultItemError;
  EXPECT_EQ(errorOf("[1]"), ItemError::notAnObject());
  EXPECT_EQ(errorOf("{\"a\":1,\"a\":2}").description(), "JSON duplicate key");
  EXPECT_EQ(errorOf("{\"type\":\"otp\"}"), ItemError::missing("schema"));
  EXPECT_EQ(errorOf("{\"schema\":\"1\"}"), ItemError::missing("schema"));
  EXPECT_EQ(errorOf("{\"schema\":0}"), ItemError::invalid("schema"));
  EXPECT_EQ(errorOf("{\"schema\":1}"), ItemError::missing("type"));
  EXPECT_EQ(errorOf("{\"schema\":1,\"type\":5}"), ItemError::missing("type"));

  // A higher schema number is accepted whatever else the object holds, and only the schema and
  // type are looked at here. Such an item can be recognised and described, but encoded() refuses
  // it.
  auto newer = readText("{\"schema\":2,\"type\":\"otp\",\"anything\":[]}");
  ASSERT_TRUE(newer);
  EXPECT_EQ(*newer->unsupported(), (VaultUnsupportedItem{2, "otp"}));
  EXPECT_EQ(newer->encoded().error().description(), "invalid an item from a newer Halvo is never rewritten");
  EXPECT_EQ(readText("{\"schema\":2}")->kindText(), "schema 2 type none");
  EXPECT_EQ(readText("{\"schema\":1,\"type\":\"photo\"}")->kindText(), "schema 1 type photo");
  // Being unsupported does not depend on the schema alone: a cloud key with "v" 2 is set aside
  // too, while one with "v" 1 is read by the rules and refused below for its contents.
  EXPECT_EQ(*readText("{\"schema\":1,\"type\":\"cloud.key\",\"v\":2}")->unsupported(),
            (VaultUnsupportedItem{1, "cloud.key"}));
  EXPECT_EQ(errorOf("{\"schema\":1,\"type\":\"cloud.key\",\"v\":1,\"epoch\":0,\"key\":\"\"}"), ItemError::invalid("cloud key"));
  auto label = readText("{\"schema\":1,\"type\":\"device-label\",\"clock\":{\"name\":[1,0,\"d\"]},\"x\":1}");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->kindText(), "a device name");
  // A device name comes back byte for byte, with its clock and the unknown "x" in their places.
  auto labelBytes = *label->encoded();
  EXPECT_EQ(std::string(labelBytes.begin(), labelBytes.end()),
            "{\"schema\":1,\"type\":\"device-label\",\"clock\":{\"name\":[1,0,\"d\"]},\"x\":1}");
}

TEST(VaultItemPlaintext, SizeLimitIsTestedBeforeParsing) {
  // The subtracted text is what surrounds the padding: the comma that totp() adds, the key and the
  // empty quotes, 7 bytes in all. The record then comes to exactly 4095 bytes, the largest size
  // that is read.
  std::string pad(4095 - totp().size() - std::string(",\"p\":\"\"").size(), 'x');
  std::string exact = totp("\"p\":\"" + pad + "\"");
  ASSERT_EQ(exact.size(), 4095u);
  EXPECT_TRUE(readText(exact));
  // One trailing space is harmless as JSON but makes 4096 bytes, and the error carries the actual
  // size.
  EXPECT_EQ(errorOf(exact + " "), VaultItemError::tooLarge(4096));
  // Parsed first, 5000 open brackets would fail as JSON, so getting tooLarge shows that the size
  // is looked at before the content.
  EXPECT_EQ(errorOf(std::string(5000, '[')), VaultItemError::tooLarge(5000));
}

TEST(VaultItemPlaintext, CodeRulesNameTheFirstBadMember) {
  using ItemError = VaultItemError;
  struct Case {
    std::string text;
    ItemError error;
  };
  // Each text has one fault, so the error must name that member. A dropped origin is reported as
  // invalid, not missing, and a null issuer is refused although a null icon is an ordinary value.
  // A bad stamp inside the clock is named with its path, "clock.issuer", but a clock of the wrong
  // type is just "clock".
  const std::vector<Case> cases = {
      {totp("", "kind"), ItemError::missing("kind")},
      {totp("\"counter\":1"), ItemError::invalid("counter")},
      {totp("", "period"), ItemError::missing("period")},
      {totp("", "origin"), ItemError::invalid("origin")},
      {totp("\"icon\":5"), ItemError::invalid("icon")},
      {totp("\"issuer\":null"), ItemError::invalid("issuer")},
      {totp("\"sortKey\":\"\xC3\xA9\""), ItemError::invalid("sortKey")},
      {totp("\"sortKey\":\"" + std::string(65, 'a') + "\""), ItemError::invalid("sortKey")},
      {totp("\"trashedAt\":-1"), ItemError::invalid("trashedAt")},
      {totp("\"clock\":{\"issuer\":[1,2]}"), ItemError::invalid("clock.issuer")},
      {totp("\"clock\":[]"), ItemError::invalid("clock")},
      {totp("\"note\":\"" + std::string(1025, 'n') + "\""), ItemError::invalid("note")},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.error) << c.text;

  // Changes the first occurrence only. If `from` is not in the text, find returns npos and
  // std::string::replace throws, so a swap that no longer matches totp() cannot pass by testing an
  // unchanged record.
  auto replace = [](std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // Values just outside the ranges for digits (4 to 10) and period (1 to 3600), and secrets that
  // are not in the written form: lower case, padded or spaced. Only the kind of error is compared
  // here, not the member.
  const std::vector<std::pair<std::string, std::string>> swaps = {
      {"\"digits\":6", "\"digits\":3"},     {"\"digits\":6", "\"digits\":11"},
      {"\"period\":30", "\"period\":0"},    {"\"period\":30", "\"period\":3601"},
      {"JBFHX9CSUMMI2IFV", "jbswy3dpehpk3pxp"}, {"JBFHX9CSUMMI2IFV", "JBSWY3DPEHPK3PX="},
      {"JBFHX9CSUMMI2IFV", "JBSW Y3DPEHPK3PXP"}, {"\"via\":\"manual\"", "\"via\":\"fax\""},
      {"\"createdAt\":1000", "\"createdAt\":-1"},
  };
  for (const auto& [from, to] : swaps) {
    auto r = readText(replace(totp(), from, to));
    EXPECT_FALSE(r) << to;
    // EXPECT_FALSE does not leave the loop, so error() is asked for only when there is one.
    if (!r) {
      EXPECT_EQ(r.error().kind, ItemError::Kind::invalid) << to;
    }
  }
  // The same ranges from the inside: both ends of each are accepted.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"digits\":6", "\"digits\":4"}, {"\"digits\":6", "\"digits\":10"},
           {"\"period\":30", "\"period\":1"}, {"\"period\":30", "\"period\":3600"}})
    EXPECT_TRUE(readText(replace(totp(), from, to))) << to;

  // The quotes around "totp" are part of the search, so only the kind is swapped. A steam code is
  // held to narrower rules than the others: SHA256 is read for a hotp code and 31 seconds lies
  // within 1 to 3600, yet both are refused here.
  std::string steam = replace(replace(totp(), "\"totp\"", "\"steam\""), "\"digits\":6", "\"digits\":5");
  EXPECT_TRUE(readText(steam));
  EXPECT_EQ(errorOf(replace(steam, "SHA1", "SHA256")), ItemError::invalid("algorithm"));
  EXPECT_EQ(errorOf(replace(steam, "\"period\":30", "\"period\":31")), ItemError::invalid("period"));

  // A hotp code carries a counter where a totp code has a period, and the count may start at 0.
  // Neither kind may hold the other's member: a totp code with a counter was refused above, and a
  // hotp code with a period is refused below.
  std::string hotp = replace(replace(totp(), "\"totp\"", "\"hotp\""), ",\"period\":30", ",\"counter\":0");
  EXPECT_TRUE(readText(hotp));
  EXPECT_EQ(errorOf(replace(hotp, "\"counter\":0", "\"counter\":-1")), ItemError::invalid("counter"));
  // Cuts off the closing brace to append one more member, then closes the object again.
  EXPECT_EQ(errorOf(hotp.substr(0, hotp.size() - 1) + ",\"period\":30}"), ItemError::invalid("period"));
}

TEST(VaultItemPlaintext, CodeIsWrittenInItsOneOrderWithUnknownMembersKept) {
  // The known members come out in a fixed order, with those absent from the input filled in as an
  // empty text or null. Unknown ones follow in the order read, so zeta stays before alpha. The
  // clock does the same: issuer is written before future although it was read after it.
  auto read = readText(totp("\"zeta\":1,\"clock\":{\"future\":true,\"issuer\":[5,0,\"d\"]},\"alpha\":2"));
  ASSERT_TRUE(read);
  auto bytes = *read->encoded();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "{\"schema\":1,\"type\":\"otp\",\"kind\":\"totp\",\"secret\":\"JBFHX9CSUMMI2IFV\",\"algorithm\":\"SHA1\","
            "\"digits\":6,\"period\":30,\"createdAt\":1000,\"origin\":{\"via\":\"manual\",\"at\":1000},"
            "\"issuer\":\"\",\"account\":\"\",\"note\":\"\",\"icon\":null,\"sortKey\":\"\",\"trashedAt\":null,"
            "\"clock\":{\"issuer\":[5,0,\"d\"],\"future\":true},\"zeta\":1,\"alpha\":2}");
  // The written form has more members than the input had, because of the defaults, but must still
  // read as an equal item.
  auto again = VaultItemPlaintext::read(bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *read);
  // The order of unknown members shows in the stored form, so it counts for equality as well.
  auto swapped = readText(totp("\"alpha\":2,\"zeta\":1"));
  auto original = readText(totp("\"zeta\":1,\"alpha\":2"));
  EXPECT_FALSE(*swapped == *original);
}

// Names compare as Unicode text: "sort\u212Aey" (a KELVIN SIGN for the K) is the member
// "sortKey", read once, never also kept as an unknown member to be written back beside it.
TEST(VaultItemPlaintext, KnownNamesInAnotherCanonicalFormAreKnown) {
  const std::string kelvin = "sort\u212Aey";
  const std::string login =
      "{\"schema\":1,\"type\":\"login\",\"password\":\"p\",\"createdAt\":0,\"origin\":{\"via\":\"manual\",\"at\":0}";
  const VaultHLCStamp stamp{5, 0, "d"};
  // Gives codes and logins one shape, so that a single loop can check both. The counts of unknown
  // members show whether a name was taken as known or also kept aside.
  struct Fields {
    std::string sortKey;
    std::optional<VaultHLCStamp> clock;
    std::size_t unknownFields = 0, unknownClocks = 0;
  };
  // Each row must read as a code or a login, because whatever is not a code is taken to be a
  // login.
  auto fieldsOf = [](const VaultItemPlaintext& p) {
    if (const auto* c = p.otp())
      return Fields{c->sortKey, c->clock(VaultField::sortKey), c->unknownFields.size(), c->unknownClocks.size()};
    const auto* l = p.login();
    return Fields{l->sortKey, l->clock(PasswordsLoginField::sortKey), l->unknownFields.size(), l->unknownClocks.size()};
  };
  // The kelvin name is tried both as a member and inside the clock, for each kind of item. Where
  // it is recognised, both unknown counts must be 0.
  struct Case {
    std::string text;
    Fields want;
  } cases[] = {
      {totp("\"" + kelvin + "\":\"m\""), {"m", std::nullopt, 0, 0}},
      {totp("\"clock\":{\"" + kelvin + "\":[5,0,\"d\"]}"), {"", stamp, 0, 0}},
      {login + ",\"" + kelvin + "\":\"m\"}", {"m", std::nullopt, 0, 0}},
      {login + ",\"clock\":{\"" + kelvin + "\":[5,0,\"d\"]}}", {"", stamp, 0, 0}},
      // Names that are no known name in any form stay unknown.
      {totp("\"caf\u00e9\":1,\"clock\":{\"\u212A\":true}"), {"", std::nullopt, 1, 1}},
      {login + ",\"" + kelvin + "s\":1}", {"", std::nullopt, 1, 0}},
  };
  for (const auto& c : cases) {
    auto read = readText(c.text);
    ASSERT_TRUE(read) << c.text;
    const Fields got = fieldsOf(*read);
    EXPECT_EQ(got.sortKey, c.want.sortKey) << c.text;
    EXPECT_EQ(got.clock, c.want.clock) << c.text;
    EXPECT_EQ(got.unknownFields, c.want.unknownFields) << c.text;
    EXPECT_EQ(got.unknownClocks, c.want.unknownClocks) << c.text;
    auto written = read->encoded();
    ASSERT_TRUE(written) << c.text;
    // Had the name been kept both as sortKey and as an unknown member, the written object would
    // hold two keys that are canonically equal, and this read would refuse it as a duplicate.
    auto again = VaultItemPlaintext::read(*written);
    ASSERT_TRUE(again) << c.text << " written as " << std::string(written->begin(), written->end()) << ": "
                       << again.error().description();
    EXPECT_EQ(*again, *read) << c.text;
  }
}

// The state stored for the row has to match what the decrypted record says of itself: a code with
// trashedAt set is trashed, one without it is live. A device name does not fit a tombstone.
TEST(VaultItemPlaintext, RowStateCheck) {
  auto live = *readText(totp());
  auto trashed = *readText(totp("\"trashedAt\":5"));
  auto label = *readText("{\"schema\":1,\"type\":\"device-label\"}");
  auto newer = *readText("{\"schema\":3}");
  EXPECT_TRUE(live.checkState(VaultRowState::live));
  EXPECT_TRUE(trashed.checkState(VaultRowState::trashed));
  EXPECT_EQ(trashed.checkState(VaultRowState::live).error().description(),
            "state live but the plaintext is a trashed code");
  EXPECT_EQ(label.checkState(VaultRowState::tombstone).error().description(),
            "state tombstone but the plaintext is a device name");
  // What an item from a newer schema says about its state is not known here, so no row state
  // contradicts it.
  for (auto s : {VaultRowState::live, VaultRowState::trashed, VaultRowState::tombstone})
    EXPECT_TRUE(newer.checkState(s));
}

TEST(VaultOTPItem, MadeFromADraft) {
  VaultOTPDraft draft;
  // A typed secret may have lower case, spaces, hyphens and padding. make() brings it to the
  // written form that read() insists on, JBSWY3DPEHPK3PXP.
  draft.secret = "jbsw y3dp-ehpk3pxp==";
  draft.period = 30;
  draft.issuer = "Example";
  VaultHLCStamp stamp{1000, 0, "dev"};
  auto item = VaultOTPItem::make(draft, 1000, stamp, "m");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->secret, "JBFHX9CSUMMI2IFV");
  EXPECT_EQ(item->origin.encodedString(), "{\"via\":\"manual\",\"at\":1000}");
  // A new item has no earlier edits, so each field's clock starts at the stamp passed in.
  for (auto& c : item->clocks) EXPECT_EQ(c, stamp);
  // An item from make() must pass the reader's own rules and come back equal, so the two ways of
  // getting an item cannot drift apart.
  auto back = VaultItemPlaintext::read(*VaultItemPlaintext{*item}.encoded());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->otp(), *item);

  VaultOTPDraft steam = draft;
  steam.kind = VaultOTPKind::steam;
  // Six digits suit a totp code but not steam, and the error names the kind rather than the
  // digits.
  steam.digits = 6;
  EXPECT_EQ(VaultOTPItem::make(steam, 1, stamp, "").error(), VaultItemError::invalid("steam"));
  VaultOTPDraft bad = draft;
  // The digit 1 is not in the base32 alphabet, so unlike spaces and hyphens it cannot be tidied
  // away.
  bad.secret = "1";
  EXPECT_EQ(VaultOTPItem::make(bad, 1, stamp, "").error(), VaultItemError::invalid("secret"));
}

TEST(VaultOTPItem, DuplicateGroupsIgnoreTrashAndLabels) {
  // All five codes share the secret, algorithm and digits of totp(), so only the arguments can
  // tell them apart.
  auto code = [](std::int64_t created, std::string issuer, std::int64_t period = 30, bool trashed = false) {
    VaultOTPItem c = *VaultOTPItem::read(*VaultJSON::parse(totp()));
    c.createdAt = created;
    c.issuer = std::move(issuer);
    c.period = period;
    if (trashed) c.trashedAt = 1;
    return c;
  };
  // Ids of sixteen equal bytes, which sort as a, b, c, d, e.
  Bytes a(16, 1), b(16, 2), c(16, 3), d(16, 4), e(16, 5);
  auto groups = VaultOTPItem::duplicateGroups({{c, code(5, "x")},
                                               {b, code(5, "y")},
                                               {a, code(9, "z")},
                                               {d, code(1, "x", 30, true)},
                                               {e, code(1, "x", 60)}});
  ASSERT_EQ(groups.size(), 1u);
  // Oldest first, with ties settled by id: b and c were both created at 5 and b has the lower id,
  // then a at 9. The input had c first, so its order plays no part. The trashed d is left out, e
  // stands alone with its period of 60, and the differing issuers do not split the group.
  EXPECT_EQ(groups[0], (std::vector<Bytes>{b, c, a}));
}

// Items compare equal exactly when their stored forms do.
TEST(VaultOTPItem, EqualityFollowsTheStoredForm) {
  VaultOTPItem base = *VaultOTPItem::read(*VaultJSON::parse(totp()));
  // One small change each, including neighbours that are easily confused: an empty icon against
  // none, trashedAt 0 against unset, and stamps that differ in the middle number alone.
  std::vector<std::function<void(VaultOTPItem&)>> edits = {
      [](auto&) {},
      [](auto& c) { c.issuer = "x"; },
      [](auto& c) { c.issuer = "\xC3\xA9"; },
      [](auto& c) { c.issuer = "e\xCC\x81"; },  // canonically the same as the one before
      [](auto& c) { c.icon = ""; },
      [](auto& c) { c.counter = 0; },
      [](auto& c) { c.period = 60; },
      [](auto& c) { c.trashedAt = 0; },
      [](auto& c) { c.clock(VaultField::note) = VaultHLCStamp{1, 0, "A"}; },
      [](auto& c) { c.clock(VaultField::note) = VaultHLCStamp{1, 1, "A"}; },
      [](auto& c) { c.unknownFields = {{"z", VaultJSON::integer(1)}}; },
      [](auto& c) { c.unknownClocks = {{"z", VaultJSON::integer(1)}}; },
      [](auto& c) { c.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(2)}}); },
  };
  // Compares all 169 ordered pairs of the 13 edits, each with itself too, on fresh copies of the
  // base. The expected answer is not written down but taken from json(), so a field added to one
  // side of the comparison and not the other shows up once an edit touches it.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    for (std::size_t j = 0; j < edits.size(); ++j) {
      VaultOTPItem a = base, b = base;
      edits[i](a);
      edits[j](b);
      EXPECT_EQ(a == b, a.json() == b.json()) << i << " vs " << j;
    }
  }
}

TEST(PasswordsLoginItem, EqualityFollowsTheStoredForm) {
  auto base = *PasswordsLoginItem::fromVaultJSON(*VaultJSON::parse(
      "{\"schema\":1,\"type\":\"login\",\"password\":\"p\",\"createdAt\":0,\"origin\":{\"via\":\"manual\",\"at\":0}}"));
  // The two history entries differ only in whether the third value is set, and the last two titles
  // are the same text in composed and decomposed form. A new field of a login needs an edit here
  // to be covered.
  std::vector<std::function<void(PasswordsLoginItem&)>> edits = {
      [](auto&) {},
      [](auto& l) { l.urls = {"https://a"}; },
      [](auto& l) { l.history = {PasswordsLoginPast{"o", 1, std::nullopt, {}}}; },
      [](auto& l) { l.history = {PasswordsLoginPast{"o", 1, "d", {}}}; },
      [](auto& l) { l.lastUsed = PasswordsLoginUse{1, "safari"}; },
      [](auto& l) { l.conflict = PasswordsLoginConflict{{1, 0, "a"}, {2, 0, "b"}, {1, 0, "a"}, "x", false}; },
      [](auto& l) { l.codeId = Bytes(16, 1); },
      [](auto& l) { l.clock(PasswordsLoginField::password) = VaultHLCStamp{3, 0, "d"}; },
      [](auto& l) { l.unknownFields = {{"z", VaultJSON::null()}}; },
      [](auto& l) { l.title = "\xC3\xA9"; },
      [](auto& l) { l.title = "e\xCC\x81"; },
  };
  // Runs the 11 edits against each other in both orders, 121 pairs.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    for (std::size_t j = 0; j < edits.size(); ++j) {
      PasswordsLoginItem a = base, b = base;
      edits[i](a);
      edits[j](b);
      EXPECT_EQ(a == b, a.vaultJSON() == b.vaultJSON()) << i << " vs " << j;
    }
  }
}

// Codes and logins in plain form take a quicker reader than everything else. Over valid
// records and thousands of damaged copies of them, what read accepts must be exactly what
// the full reader makes of the same bytes, and what it refuses it refuses alike.
TEST(VaultItemPlaintext, QuickReadingAgreesWithTheFullReader) {
  const std::string device = "\"tkEmYHcVgvvwL3oAs-dY3g\"";
  const std::string stamp = "[1767225600000,3," + device + "]";
  // Starting points that cover different paths: the three kinds of code, a code and a login with
  // nearly everything filled in plus unknown members, and a small login with spaces between its
  // tokens.
  const std::vector<std::string> valid = {
      totp(),
      totp("\"issuer\":\"Issuer\",\"account\":\"me@example.com\",\"note\":\"\",\"icon\":null,\"sortKey\":\"m\","
           "\"trashedAt\":5,\"clock\":{\"issuer\":" + stamp + ",\"future\":" + stamp + "},\"later\":{\"x\":[1,true]}"),
      "{\"schema\":1,\"type\":\"otp\",\"kind\":\"hotp\",\"secret\":\"JBFHX9CSUMMI2IFV\",\"algorithm\":\"SHA256\","
      "\"digits\":8,\"counter\":7,\"createdAt\":1,\"origin\":{\"via\":\"otpauth\",\"at\":1,\"more\":null}}",
      "{\"schema\":1,\"type\":\"otp\",\"kind\":\"steam\",\"secret\":\"JBFHX9CSUMMI2IFV\",\"algorithm\":\"SHA1\","
      "\"digits\":5,\"period\":30,\"createdAt\":1,\"origin\":{\"via\":\"qr-screen\",\"at\":1}}",
      "{\"schema\":1,\"type\":\"login\",\"title\":\"Site\",\"urls\":[\"https://a.example\",\"https://b.example\"],"
      "\"username\":\"me\",\"password\":\"p\xC3\xA4ss\",\"notes\":\"n\",\"codeId\":\"AAAAAAAAAAAAAAAAAAAAAA\","
      "\"history\":[{\"password\":\"old\",\"replacedAt\":4,\"by\":null,\"why\":1}],\"createdAt\":2,"
      "\"origin\":{\"via\":\"manual\",\"at\":2},\"lastUsed\":{\"at\":3,\"browser\":\"safari\"},\"sortKey\":\"m\","
      "\"trashedAt\":null,\"conflict\":{\"kept\":" + stamp + ",\"saved\":" + stamp + ",\"at\":" + stamp +
      ",\"other\":\"x\",\"swapped\":false},\"clock\":{\"title\":" + stamp + ",\"password\":" + stamp + "},\"z\":0}",
      "{ \"schema\" : 1 , \"type\" : \"login\" , \"password\" : \"\" , \"createdAt\" : 0 ,"
      " \"origin\" : { \"via\" : \"browser\" , \"at\" : 0 } }",
  };
  // Fragments that touch the finer points of JSON: escapes, stray quotes and commas, number forms
  // that are not integers, half a UTF-8 sequence, the kelvin sign and a control character.
  const std::string inserts[] = {"\\", "\\u00e9", "\"", ",", "-", "0", "1e5", ".5", "\xC3", "\xE2\x84\xAA", " ",
                                 "null", "[", "}", "\"schema\":1,", "\x01"};
  std::mt19937 random(2024);
  int agreed = 0;
  for (const auto& text : valid) {
    // An unreadable starting text would make nearly all its copies fail too, leaving little but
    // refusals to compare.
    ASSERT_TRUE(readText(text)) << text;
    for (int round = 0; round < 1500; ++round) {
      std::string damaged = text;
      damageText(damaged, random, inserts);
      // The view points into `damaged`, so it is made after the damage is done and the string must
      // stay untouched while both readers run.
      auto bytes = platform::ByteView(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size());
      auto quick = VaultItemPlaintext::read(bytes);
      auto full = VaultItemPlaintext::readFully(bytes);
      ASSERT_EQ(quick.has_value(), full.has_value()) << damaged;
      if (quick) {
        ASSERT_EQ(*quick, *full) << damaged;
        // encoded() gives a result, so this also compares refusals to write.
        ASSERT_EQ(quick->encoded(), full->encoded()) << damaged;
        ++agreed;
      } else {
        ASSERT_EQ(quick.error(), full.error()) << damaged;
      }
    }
  }
  EXPECT_GT(agreed, 1000);  // enough damaged copies still read to compare their values
}

namespace {
// Both readers on one secret: kept, or refused as an invalid "secret".
void expectSecretKept(const std::string& secret, bool kept) {
  // The record's own secret is dropped and the tested one spliced in at the end, so the key still
  // appears once.
  std::string text = totp("\"secret\":\"" + secret + "\"", "secret");
  auto quick = readText(text);
  auto full = VaultItemPlaintext::readFully(
      platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // ASSERT leaves only this helper, so the caller's loop goes on to the next secret.
  ASSERT_EQ(quick.has_value(), kept) << secret;
  ASSERT_EQ(full.has_value(), kept) << secret;
  if (!kept) {
    EXPECT_EQ(quick.error(), VaultItemError::invalid("secret")) << secret;
  }
}
}  // namespace

// A code's secret is kept exactly when it is the one written form of its bytes: unpadded
// upper-case base32 of 1 … 128 bytes, the bits after the last byte zero.
TEST(VaultOTPItem, SecretIsKeptExactlyInItsWrittenForm) {
  struct Case {
    std::string secret;
    bool kept;
  };
  // Each character carries 5 bits, and a written form leaves fewer than 5 spare, all zero. AE is
  // 10 bits, one byte 0x01 and two zero bits; in AB the last bit is set. 205 characters are 1025
  // bits, 128 bytes and one spare; 206 leave 6 spare, a whole character too many; 207 make 1035
  // bits, 129 bytes.
  const Case cases[] = {
      {"JBFHX9CSUMMI2IFV", true},
      {"MY", true},          // "f"
      {"MZXQ", true},        // "fo"
      {"MZXW6", true},       // "foo"
      {"MZXW6YQ", true},     // "foob"
      {"MZXW6YTB", true},    // "fooba"
      {"MZXW6YTBOI", true},  // "foobar"
      {"AA", true},
      {"AE", true},          // 0x01: its two spare bits are zero
      {"AAAAAAA2", true},    // 40 bits, none spare
      {"AB", false},         // a spare bit set
      {"MZXW7", false},
      {"MZXW6YR", false},
      {"AAA", false},        // one byte is written in two characters, not three
      {"", false},
      {"A", false},          // no whole byte
      {"mzxw6", false},      // forgiven when typed, never written
      {"MZXW6=", false},
      {"MY======", false},
      {"MZ XW6", false},
      {"MZ-XW6", false},
      {"MZXW1", false},
      {"MZXW\u00e9", false},
      {std::string(205, 'A'), true},   // 128 bytes, the most
      {std::string(206, 'A'), false},  // 128 bytes too, but not in their written form
      {std::string(207, 'A'), false},  // 129 bytes
  };
  for (const auto& c : cases) expectSecretKept(c.secret, c.kept);
}

// The quick reader and the full one agree on every short text over a mixed alphabet, and
// on long ones around the 128-byte limit.
TEST(VaultOTPItem, BothReadersAgreeOnEverySecret) {
  std::vector<std::string> secrets = {""};
  const std::string alphabet = "AQZ27ab-= 1";
  // Extends every text of the previous length by each of the 11 characters, so each text arises
  // once: 1 + 11 + 121 + 1331 + 14641, or 16105 in all with the empty one.
  for (std::size_t length = 1; length <= 4; ++length) {
    // Collected apart and appended afterwards, since growing `secrets` while looping over it would
    // invalidate the loop's iterators.
    std::vector<std::string> longer;
    for (const auto& s : secrets)
      if (s.size() == length - 1)
        for (char c : alphabet) longer.push_back(s + c);
    secrets.insert(secrets.end(), longer.begin(), longer.end());
  }
  std::mt19937 random(5);
  const std::string keyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  for (int i = 0; i < 600; ++i) {
    // Lengths from 1 to 220 fall on both sides of the 205 characters that hold 128 bytes.
    std::size_t length = 1 + random() % 220;
    std::string s;
    for (std::size_t k = 0; k < length; ++k) s += keyAlphabet[random() % 32];
    // About a quarter get one character from the mixed alphabet, which may spoil the secret or may
    // be base32 itself, so no outcome is assumed for them.
    if (random() % 4 == 0) s[random() % length] = alphabet[random() % alphabet.size()];
    secrets.push_back(s);
  }
  int kept = 0;
  for (const auto& secret : secrets) {
    std::string text = totp("\"secret\":\"" + secret + "\"", "secret");
    auto quick = readText(text);
    auto full = VaultItemPlaintext::readFully(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_EQ(quick.has_value(), full.has_value()) << secret;
    if (quick) {
      ++kept;
    } else {
      EXPECT_EQ(quick.error(), VaultItemError::invalid("secret")) << secret;
    }
  }
  // Without a floor, two readers that refused everything would agree as well.
  EXPECT_GT(kept, 100);
}

// Each of a code's limits: the value at it is read, one past it names its member.
TEST(VaultItemPlaintext, CodeLimitsAtTheirEdges) {
  auto text = [](std::size_t n) { return "\"" + std::string(n, 'a') + "\""; };
  struct Case {
    std::string key, atLimit, pastLimit;
  };
  // For the smallest digits and period, one past the limit means one below it.
  const Case cases[] = {
      {"issuer", text(kMaxCodeIssuerBytes), text(kMaxCodeIssuerBytes + 1)},
      {"account", text(kMaxCodeAccountBytes), text(kMaxCodeAccountBytes + 1)},
      {"note", text(kMaxCodeNoteBytes), text(kMaxCodeNoteBytes + 1)},
      {"icon", text(kMaxCodeIconBytes), text(kMaxCodeIconBytes + 1)},
      {"sortKey", text(kMaxSortKeyBytes), text(kMaxSortKeyBytes + 1)},
      {"digits", std::to_string(kMaxCodeDigits), std::to_string(kMaxCodeDigits + 1)},
      {"digits", std::to_string(kMinCodeDigits), std::to_string(kMinCodeDigits - 1)},
      {"period", std::to_string(kMaxCodePeriodSeconds), std::to_string(kMaxCodePeriodSeconds + 1)},
      {"period", "1", "0"},
  };
  for (const auto& c : cases) {
    // Dropping the key first matters for digits and period, which totp() already has; for the
    // others it changes nothing. Even a text one past its limit must leave the record below 4096
    // bytes, or the size check would answer first.
    EXPECT_TRUE(readText(totp("\"" + c.key + "\":" + c.atLimit, c.key))) << c.key << " " << c.atLimit;
    EXPECT_EQ(errorOf(totp("\"" + c.key + "\":" + c.pastLimit, c.key)), VaultItemError::invalid(c.key)) << c.key;
  }
}
