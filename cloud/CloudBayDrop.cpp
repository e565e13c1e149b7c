/*
 * Checks a drop on the bay in order: an empty drag is refused first, then a locked account, and
 * what passes goes to the store's keep queue.
 */
#include "cloud/CloudBayDrop.hpp"

#include "cloud/CloudStore.hpp"

namespace halvo {

bool cloudKeepBayDrop(CloudStore& store, const std::vector<std::filesystem::path>& urls, const CloudBayDropSeams& seams) {
  if (urls.empty()) {
    if (seams.toast) seams.toast(std::string(kCloudBayNoFileWords));
    if (seams.log) seams.log("Halvo drop bay: Keep in Cloud refused the drop (the drag carried no file)");
    return false;
  }
  if (const auto& me = store.me.peek(); me && store.stateWords(*me).locked) {
    std::optional<std::string> name;
    if (urls.size() == 1) name = urls.front().filename().string();
    if (!store.showLockedDrop(*me, name) && seams.toast) seams.toast(lockedFailure(*me, name).sentence);
    return false;
  }
  // A failed keep still answers true, because the tile did take the drop.
  if (std::optional<CloudFailure> failed = store.keep(urls); failed && seams.later) seams.later(failed->sentence);
  return true;
}

std::optional<CloudKeepTile> cloudBayKeepTile(const CloudStore& store) {
  if (!store.showsKeepTarget()) return std::nullopt;
  // Relies on showsKeepTarget being true only while me is known, since it is dereferenced here.
  return store.stateWords(*store.me.peek());
}

}  // namespace halvo
