/*
 * Builds the "Send to" submenu from friends first, then groups, then a link entry, each row
 * carrying its own copy of the files and the door it calls when picked.
 */
#include "features/shelf/screens/ShelfSendTo.hpp"

namespace halvo {

std::optional<ShelfMenuItem> shelfSendToEntry(const std::vector<std::filesystem::path>& files,
                                              const std::vector<DropFriend>& friends,
                                              const std::vector<DropGroup>& groups, const ShelfSendDoors& doors) {
  if (files.empty()) return std::nullopt;
  ShelfMenuItem entry{"Send to", {}, {}};
  // Copied out so the rows capture values, not the reference parameters, which may be gone by the
  // time a row is picked.
  auto send = doors.send;
  // Only friends who took the request can be sent to.
  for (const auto& f : friends)
    if (f.status == DropFriend::Status::friend_)
      entry.submenu.push_back({f.handle.description(), [send, files, id = f.id] {
                                 if (send) send(files, DropRecipient::toFriend(id));
                               },
                               {}});
  for (const auto& g : groups)
    entry.submenu.push_back({g.name, [send, files, id = g.id] {
                               if (send) send(files, DropRecipient::toGroup(id));
                             },
                             {}});
  // Checked before the separator and "Copy link" go in, so a link alone never makes an entry: one
  // friend whose status isn't friend_ and no groups gives nullopt.
  if (entry.submenu.empty()) return std::nullopt;
  entry.submenu.push_back(ShelfMenuItem::separator());
  entry.submenu.push_back({"Copy link", [link = doors.copyLink, files] {
                             if (link) link(files);
                           },
                           {}});
  return entry;
}

}  // namespace halvo
