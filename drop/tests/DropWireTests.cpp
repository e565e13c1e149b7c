/*
 * Feeds small JSON bodies to the decode template and checks which ones become a record, which
 * values come out, and which error a refused body gives. The first tests cover loose tags and
 * absent values, then whole-answer failure, then the key path an error carries. The later ones go
 * through the drop, inbox and device records and end with readAnswer, which puts decode behind a
 * reply and turns a decode failure into a bad reply. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "drop/api/DropWire.hpp"

namespace halvo {
namespace {

using namespace DropWire;

// Keys the record does not know, here "unknown" and "extra", are skipped and do not fail the
// answer. An optional key that is null or absent comes out as nullopt.
TEST(DropWire, AccountAnswerWithLooseTagsAndNoValues) {
  auto me = decode<Me>(R"({"profile":{"pid":"p1","name":"ada","tag":42,"inviteUrl":null},
    "limits":{"fileBytesMax":5000000000,"minimumVersion":"1.2.0","unknown":true},"serverTime":1700000000000,"extra":[1]})");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->profile->tag, DropLoose{"42"});
  EXPECT_EQ(me->profile->inviteUrl, std::nullopt);
  // Too large for 32 bits, so this fails if the field is ever narrowed.
  EXPECT_EQ(me->limits->fileBytesMax, 5000000000);
  EXPECT_EQ(me->limits->keepMs, std::nullopt);
  EXPECT_EQ(me->capabilities, std::nullopt);
  EXPECT_EQ(me->serverTime, 1700000000000);
  // The tag is text here and inviteUrl is absent instead of null, yet the profile must equal the
  // first one: 42 and "42" are the same tag, and null and absent are the same nothing.
  EXPECT_EQ(decode<Me>(R"({"profile":{"pid":"p1","name":"ada","tag":"42"}})")->profile, me->profile);
}

TEST(DropWire, OneBadElementFailsTheWholeAnswer) {
  struct Row {
    std::string body;
    bool decodes;
  };
  // Some broken rows sit beside a near twin that decodes, so only the one difference can be the
  // cause. Looseness belongs to the tag: a mutual count of "2" is refused where 2 is accepted.
  // Text after the closing brace also fails the body.
  std::vector<Row> friends = {
      {R"({"friends":[{"pid":"a","name":"A","tag":1},{"pid":"b","name":"B","tag":2}]})", true},
      {R"({"friends":[{"pid":"a","name":"A","tag":1},{"pid":"b","name":"B"}]})", false},           // required missing
      {R"({"friends":[{"pid":"a","name":"A","tag":1.5}]})", false},                                  // fraction tag
      {R"({"friends":[{"pid":"a","name":"A","tag":true}]})", false},                                 // bool tag
      {R"({"friends":[{"pid":null,"name":"A","tag":1}]})", false},                                   // required null
      {R"({"incoming":[{"requestId":"r","from":{"name":"A","tag":"7"},"mutual":{"count":"2"}}]})", false},
      {R"({"incoming":[{"requestId":"r","from":{"name":"A","tag":"7"},"mutual":{"count":2}}]})", true},
      {R"({"friends":{}})", false},
      {R"([])", false},
      {R"({"friends":[]} x)", false},
  };
  for (const Row& row : friends) EXPECT_EQ(decode<Friends>(row.body).has_value(), row.decodes) << row.body;
}

// The error names where the answer broke, down to the list place and key.
TEST(DropWire, AFailureNamesTheKeyPathThatFailed) {
  using Why = DecodeError::Case;
  struct Row {
    std::function<platform::Result<std::monostate, DecodeError>(std::string_view)> as;
    std::string body;
    DecodeError error;
    std::string description;
  };
  // The record passed in serves only for its type, named through decltype. The inner function
  // drops the decoded value and keeps the error, so that decoders of different records fit the one
  // function type in Row.
  const auto as = [](auto record) {
    return [](std::string_view body) -> platform::Result<std::monostate, DecodeError> {
      auto decoded = decode<decltype(record)>(body);
      if (!decoded) return std::unexpected(decoded.error());
      return std::monostate{};
    };
  };
  // List places count from zero, so a pid absent from the second friend is friends[1].pid. A
  // required key that is null counts as missing, not as a wrong type. When the fault is the body
  // itself the path is empty, and the description says "the answer" in its place.
  const std::vector<Row> rows = {
      {as(Friends{}), R"({"friends":[{"pid":"a","name":"A","tag":1},{"name":"B","tag":2}]})", {Why::missing, "friends[1].pid"},
       "friends[1].pid is missing"},
      {as(Friends{}), R"({"friends":[{"pid":null,"name":"A","tag":1}]})", {Why::missing, "friends[0].pid"},
       "friends[0].pid is missing"},
      {as(Friends{}), R"({"friends":[{"pid":"a","name":"A","tag":1.5}]})", {Why::wrongType, "friends[0].tag"},
       "friends[0].tag has the wrong type"},
      {as(Friends{}), R"({"incoming":[{"requestId":"r","from":{"name":"A","tag":"7"},"mutual":{"count":"2"}}]})",
       {Why::wrongType, "incoming[0].mutual.count"}, "incoming[0].mutual.count has the wrong type"},
      {as(Friends{}), R"({"incoming":[{"requestId":"r","from":{"name":"A"}}]})", {Why::missing, "incoming[0].from.tag"},
       "incoming[0].from.tag is missing"},
      {as(Friends{}), R"({"friends":{}})", {Why::wrongType, "friends"}, "friends has the wrong type"},
      {as(Friends{}), R"([])", {Why::wrongType, ""}, "the answer has the wrong type"},
      {as(Friends{}), R"({"friends":[]} x)", {Why::notJson, ""}, "the answer is not JSON"},
      {as(Me{}), R"({"limits":{"keepMs":86400000.5}})", {Why::wrongType, "limits.keepMs"}, "limits.keepMs has the wrong type"},
      {as(Me{}), R"({"profile":{"pid":"p","name":"ada"}})", {Why::missing, "profile.tag"}, "profile.tag is missing"},
      {as(Upload{}), R"({"chunksReady":[0,1,"2"]})", {Why::wrongType, "chunksReady[2]"}, "chunksReady[2] has the wrong type"},
      {as(Inbox{}), R"({"incoming":[{"dropId":"D","from":{"name":"a","tag":1},"size":30,"state":"ready"}]})",
       {Why::missing, "incoming[0].chunkCount"}, "incoming[0].chunkCount is missing"},
      {as(Devices{}), R"({"pid":"p","devices":[{"deviceId":"d","agreeKey":"a","signKey":"s","build":true}]})",
       {Why::wrongType, "devices[0].build"}, "devices[0].build has the wrong type"},
      {as(FriendAnswer{}), R"({})", {Why::missing, "friend"}, "friend is missing"},
  };
  for (const Row& row : rows) {
    auto decoded = row.as(row.body);
    // Must come before the reads of error(), which is only valid on a result without a value. A
    // row that decodes ends the test here, leaving the later rows unchecked.
    ASSERT_FALSE(decoded) << row.body;
    EXPECT_EQ(decoded.error(), row.error) << row.body;
    EXPECT_EQ(decoded.error().description(), row.description) << row.body;
  }
}

TEST(DropWire, DropsInboxAndAnswers) {
  auto inbox = decode<Inbox>(R"({"incoming":[{"dropId":"D","from":{"pid":"p","name":"ada","tag":1},"group":{"groupId":"g","name":"Team"},
    "size":30,"chunkCount":1,"meta":"bWV0YQ","wrap":"d3JhcA","state":"ready","savedOn":{"deviceId":"dev"}}],
    "notices":[{"noticeId":"n1","kind":"saved","dropId":"D"}],"pollAfterMs":15000})");
  ASSERT_TRUE(inbox);
  // Guards the front() below, which is undefined on an empty list.
  ASSERT_EQ(inbox->incoming->size(), 1u);
  // A reference into inbox, so it is valid only while inbox lives and its list is left alone.
  const InDrop& drop = inbox->incoming->front();
  EXPECT_EQ(drop.group->name, "Team");
  EXPECT_EQ(drop.savedOn->deviceId, "dev");
  EXPECT_EQ(drop.chunkBytes, std::nullopt);
  EXPECT_EQ(inbox->notices->front().kind, "saved");
  EXPECT_FALSE(decode<Inbox>(R"({"incoming":[{"dropId":"D","from":{"name":"a","tag":1},"size":30,"state":"ready"}]})"));  // no chunkCount

  // These fields keep a count whatever shape arrives: a list gives its length, here 3 even with
  // mixed element types, an object gives 0, and a plain number gives itself, even -2. Null still
  // means no value.
  auto unsend = decode<UnsendAnswer>(R"({"removedFor":["a","b",3],"alreadySaved":{"x":1}})");
  ASSERT_TRUE(unsend);
  EXPECT_EQ(unsend->removedFor->count, 3);
  EXPECT_EQ(unsend->alreadySaved->count, 0);
  EXPECT_EQ(decode<UnsendAnswer>(R"({"removedFor":-2})")->removedFor->count, -2);
  EXPECT_EQ(decode<UnsendAnswer>(R"({"removedFor":null})")->removedFor, std::nullopt);
  EXPECT_EQ(decode<ChunkAnswer>(R"({"index":2,"replayed":true})")->replayed, true);
  EXPECT_FALSE(decode<CreateAnswer>(R"({"upload":{}})"));
  // A build may be a number; the table of failures above shows that true is refused.
  EXPECT_TRUE(decode<Devices>(R"({"pid":"p","devices":[{"deviceId":"d","agreeKey":"a","signKey":"s","build":812}]})"));
  EXPECT_EQ(decode<Hint>(R"({"t":"hint","kind":"cloud_approval"})")->kind, "cloud_approval");
}

// Covers the three ways through readAnswer: an ok reply that decodes gives the record, an ok reply
// that does not becomes a bad one, and a reply that was never ok comes back as the error with its
// kind kept.
TEST(DropWire, OkRepliesReadAsTheirRecordOrBad) {
  auto decoded = readAnswer<ChunkAnswer>(DropReply::ok(R"({"index":1})", false), "ChunkAnswer");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->index, 1);
  auto bad = readAnswer<CreateAnswer>(DropReply::ok(R"({"drop":{}})", false), "CreateAnswer");
  ASSERT_FALSE(bad);
  // The text takes its record name from the label given to readAnswer, so the label has to match
  // the template argument by hand.
  EXPECT_EQ(bad.error().description(), "bad answer 200: answer did not decode as CreateAnswer");
  auto passed = readAnswer<Me>(DropReply::noAnswer(-1009, true), "Me");
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().kind, DropReply::Case::noAnswer);
}

}  // namespace
}  // namespace halvo
