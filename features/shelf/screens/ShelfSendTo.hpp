#pragma once
// The "Send to" entry of a shelf file menu: a submenu of Drop's friends, then its groups,
// each sending the files there, and "Copy link", which makes a link to them and copies it.
// None when Drop has no one to offer or no file is given.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "features/shelf/ShelfMenu.hpp"

namespace halvo {

class DropStore;

struct ShelfSendDoors {
  // Starts a send of the files to a friend or a group.
  std::function<void(std::vector<std::filesystem::path>, DropRecipient)> send;
  // Makes a link to the files and copies it.
  std::function<void(std::vector<std::filesystem::path>)> copyLink;
};

std::optional<ShelfMenuItem> shelfSendToEntry(const std::vector<std::filesystem::path>& files,
                                              const std::vector<DropFriend>& friends,
                                              const std::vector<DropGroup>& groups, const ShelfSendDoors& doors);

}  // namespace halvo
