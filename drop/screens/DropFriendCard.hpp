#pragma once
// The card of one friend: who they are, since when, their Macs, "Always save from" them,
// the four words both Macs show, "Send a file", and Remove or Block behind a question.
// After a removal it stays with a note and Undo (which sends a new request).
#include <memory>
#include <optional>
#include <string>

#include "drop/model/DropRecords.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropScreenLive;

// "Friends", "Friends since Mar 2025", "… · Halvo 3.1 on their Mac".
std::string dropFriendFactsText(const DropFriend& f, std::string_view locale, std::string_view timeZone);
// Where "Always save from" puts their files.
std::string dropAlwaysSaveLine(const std::string& name);

struct DropFriendCard {
  std::shared_ptr<DropScreenLive> live;
  std::string id;
  bool showsWords = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
