/*
 * Pairs each request that the DropOps builders make with the method, path, body and device flag
 * expected of it. dropCatalogue builds the table as fresh values on every call, so its users share
 * no state. Expected JSON bodies are exact text with their keys in alphabetical order, so a
 * builder that names or orders keys differently no longer matches its row.
 */
#pragma once
// Every Drop API call once, with what it must send: one table for the tests over the
// scripted transport and over real HTTP against the stand-in service.
#include <optional>
#include <string>
#include <vector>

#include "drop/api/DropOperations.hpp"

namespace halvo::test {

struct DropCatalogueRow {
  DropOpResult op;
  std::string method, path;
  // nullopt expects no body at all, as on the GET rows; "{}" expects an empty JSON object, as on
  // the POST rows with nothing to say.
  std::optional<std::string> body;
  // True only for inbox, createDrop, receipt and getChunk.
  bool device;
};

inline std::vector<DropCatalogueRow> dropCatalogue() {
  using namespace DropOps;
  // Only friends is filled in, so the expected "to" object holds that one key.
  DropCreateTo toFriends;
  toFriends.friends = std::vector<std::string>{"p1", "p2"};
  // The fields are given as person, device, wrap, while the JSON lists deviceId first: this entry
  // becomes {"deviceId":"d1","pid":"p1","wrap":"w1"}.
  std::vector<DropWrapBody> wraps = {{"p1", "d1", "w1"}};
  // Some rows pin details that are easy to miss: requestFriend joins "bob" and 42 into "bob#42",
  // and unblock goes under /v1/blocks while block and remove stay under /v1/friends. For putChunk
  // the word "sealed" is not among the builder's arguments, so the payload comes from elsewhere.
  return {
      {me(), "GET", "/v1/me", std::nullopt, false},
      {friends(), "GET", "/v1/friends", std::nullopt, false},
      {groups(), "GET", "/v1/groups", std::nullopt, false},
      {devices("per"), "GET", "/v1/devices/per", std::nullopt, false},
      {inbox(), "GET", "/v1/inbox", std::nullopt, true},
      {registerDevice("d", "a", "s", "mac", 3, "b"), "POST", "/v1/devices",
       R"({"agreeKey":"a","deviceId":"d","family":"mac","list":{"blob":"b","version":3},"signKey":"s"})", false},
      {setReceiving("d"), "POST", "/v1/me/receiving", R"({"deviceId":"d"})", false},
      {setName("Ada/B"), "POST", "/v1/me/name", R"({"name":"Ada/B"})", false},
      {requestFriend("bob", 42), "POST", "/v1/friends/requests", R"({"to":"bob#42"})", false},
      {onRequest("r1", RequestAction::accept), "POST", "/v1/friends/requests/r1/accept", "{}", false},
      {onRequest("r1", RequestAction::ignore), "POST", "/v1/friends/requests/r1/ignore", "{}", false},
      {onRequest("r1", RequestAction::block), "POST", "/v1/friends/requests/r1/block", "{}", false},
      {onRequest("r1", RequestAction::cancel), "POST", "/v1/friends/requests/r1/cancel", "{}", false},
      {onPerson("p1", PersonAction::block), "POST", "/v1/friends/p1/block", "{}", false},
      {onPerson("p1", PersonAction::remove), "POST", "/v1/friends/p1/remove", "{}", false},
      {onPerson("p1", PersonAction::unblock), "POST", "/v1/blocks/p1/unblock", "{}", false},
      {makeGroup("Team"), "POST", "/v1/groups", R"({"name":"Team"})", false},
      {addMember("g1", "p2"), "POST", "/v1/groups/g1/members", R"({"pid":"p2"})", false},
      {removeMember("g1", "p2"), "POST", "/v1/groups/g1/members/p2/remove", "{}", false},
      {onGroup("g1", GroupAction::accept), "POST", "/v1/groups/g1/accept", "{}", false},
      {onGroup("g1", GroupAction::decline), "POST", "/v1/groups/g1/decline", "{}", false},
      {onGroup("g1", GroupAction::leave), "POST", "/v1/groups/g1/leave", "{}", false},
      {createDrop("D", toFriends, 30, 8388636, 1, "M", wraps), "POST", "/v1/drops",
       R"({"chunkBytes":8388636,"chunkCount":1,"dropId":"D","meta":"M","size":30,"to":{"friends":["p1","p2"]},"wraps":[{"deviceId":"d1","pid":"p1","wrap":"w1"}]})",
       true},
      {upload("D"), "GET", "/v1/drops/D/upload", std::nullopt, false},
      {putChunk("D", 4), "PUT", "/v1/drops/D/chunks/4", "sealed", false},
      {onDrop("D", DropAction::complete), "POST", "/v1/drops/D/complete", "{}", false},
      {onDrop("D", DropAction::pause), "POST", "/v1/drops/D/pause", "{}", false},
      {onDrop("D", DropAction::cancel), "POST", "/v1/drops/D/cancel", "{}", false},
      {onDrop("D", DropAction::unsend), "POST", "/v1/drops/D/unsend", "{}", false},
      {onDrop("D", DropAction::askAgain), "POST", "/v1/drops/D/ask-again", "{}", false},
      {receipt("D", "delivered"), "POST", "/v1/drops/D/receipts", R"({"kind":"delivered"})", true},
      {getChunk("D", 0), "GET", "/v1/drops/D/chunks/0", std::nullopt, true},
  };
}

}  // namespace halvo::test
