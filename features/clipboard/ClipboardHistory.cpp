/*
 * Keeps the clips in one vector, recency, whose order is itself the data: new and brought-back
 * clips go to the front, and the other operations preserve the relative order of what stays. A
 * clip repeats another when kind and content hash both agree, so clips without a hash are not
 * matched or merged. Recording a clip does not enforce the limit; isOverLimit tests it and trim
 * applies it.
 */
#include "features/clipboard/ClipboardHistory.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

std::string trimmedName(const std::optional<std::string>& s) { return s ? std::string(platform::trimmed(*s)) : std::string(); }

}  // namespace

std::int64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return static_cast<std::int64_t>(h);
}

std::vector<Clip> ClipboardHistory::displayOrder() const {
  std::vector<Clip> out;
  out.reserve(recency.size());
  for (const auto& c : recency)
    if (c.pinned) out.push_back(c);
  for (const auto& c : recency)
    if (!c.pinned) out.push_back(c);
  return out;
}

const Clip* ClipboardHistory::item(const platform::Uuid& id) const {
  const auto it = std::find_if(recency.begin(), recency.end(), [&](const Clip& c) { return c.id == id; });
  return it == recency.end() ? nullptr : &*it;
}

const Clip* ClipboardHistory::match(ClipKind kind, std::optional<std::int64_t> hash) const {
  // Without this, an empty hash would equal every other empty hash and unrelated clips would count
  // as repeats.
  if (!hash) return nullptr;
  const auto it = std::find_if(recency.begin(), recency.end(),
                               [&](const Clip& c) { return c.kind == kind && c.contentHash == hash; });
  return it == recency.end() ? nullptr : &*it;
}

ClipboardHistory::Recorded ClipboardHistory::record(Clip clip) {
  if (const auto* same = match(clip.kind, clip.contentHash)) {
    // Copied out first because bringBack erases and reinserts, after which same no longer points
    // at this clip. The incoming clip's own id and text are dropped; only its date and app carry
    // over.
    const auto id = same->id;
    bringBack(id, clip.date, clip.app);
    return {Outcome::broughtBack, id};
  }
  recency.insert(recency.begin(), std::move(clip));
  return {};
}

bool ClipboardHistory::bringBack(const platform::Uuid& id, platform::Clock::WallTime date,
                                 const std::optional<std::string>& app) {
  const auto it = std::find_if(recency.begin(), recency.end(), [&](const Clip& c) { return c.id == id; });
  if (it == recency.end()) return false;
  Clip clip = std::move(*it);
  recency.erase(it);
  // Must run before date and app are overwritten. A caption already there is left alone, so after
  // a third copy it still holds the first.
  if (clip.kind == ClipKind::image && !clip.caption) clip.caption = ClipCaption{clip.date, clip.app};
  clip.date = date;
  if (app) clip.app = app;
  recency.insert(recency.begin(), std::move(clip));
  return true;
}

bool ClipboardHistory::setPinned(bool pinned, const platform::Uuid& id) {
  for (auto& c : recency)
    if (c.id == id) {
      if (c.pinned == pinned) return false;
      c.pinned = pinned;
      return true;
    }
  return false;
}

std::optional<Clip> ClipboardHistory::remove(const platform::Uuid& id) {
  const auto it = std::find_if(recency.begin(), recency.end(), [&](const Clip& c) { return c.id == id; });
  if (it == recency.end()) return std::nullopt;
  Clip gone = std::move(*it);
  recency.erase(it);
  return gone;
}

std::vector<Clip> ClipboardHistory::clearUnpinned() {
  std::vector<Clip> gone, kept;
  for (auto& c : recency) (c.pinned ? kept : gone).push_back(std::move(c));
  recency = std::move(kept);
  return gone;
}

std::vector<Clip> ClipboardHistory::mergeDuplicates() {
  std::vector<Clip> kept, merged;
  std::map<std::pair<ClipKind, std::int64_t>, std::size_t> owners;
  for (const auto& c : recency) {
    if (!c.contentHash) {
      kept.push_back(c);
      continue;
    }
    const auto key = std::make_pair(c.kind, *c.contentHash);
    const auto owner = owners.find(key);
    if (owner == owners.end()) {
      // An index, not a pointer, because kept may reallocate as it grows.
      owners.emplace(key, kept.size());
      kept.push_back(c);
      continue;
    }
    auto& into = kept[owner->second];
    // The newest clip takes on what it lacks: if it is unpinned and has no app, an older pinned
    // duplicate with an app gives it both.
    if (c.pinned) into.pinned = true;
    if (!into.app) into.app = c.app;
    merged.push_back(c);
  }
  if (!merged.empty()) recency = std::move(kept);
  return merged;
}

bool ClipboardHistory::setHash(std::int64_t hash, const platform::Uuid& id, const std::string& file) {
  for (auto& c : recency)
    if (c.id == id) {
      // The hash is stored only if the clip has none yet and still refers to the given file; a
      // clip without a picture file is refused too.
      if (c.contentHash || c.imageFile != file) return false;
      c.contentHash = hash;
      return true;
    }
  return false;
}

bool ClipboardHistory::isOverLimit(std::int64_t limit) const {
  const auto unpinned = std::count_if(recency.begin(), recency.end(), [](const Clip& c) { return !c.pinned; });
  return unpinned > std::max<std::int64_t>(limit, 0);
}

std::vector<Clip> ClipboardHistory::trim(std::int64_t limit) {
  const auto keep = std::max<std::int64_t>(limit, 0);
  std::int64_t seen = 0;
  std::vector<Clip> gone;
  std::erase_if(recency, [&](const Clip& c) {
    // Pinned clips return before the counter moves, so they use up no room: with limit 2 and
    // unpinned A, B, pinned P, unpinned C, only C leaves.
    if (c.pinned || ++seen <= keep) return false;
    gone.push_back(c);
    return true;
  });
  return gone;
}

std::optional<Clip> ClipboardHistory::latest(const std::vector<Clip>& list) {
  if (list.empty()) return std::nullopt;
  const auto it = std::find_if(list.begin(), list.end(), [](const Clip& c) { return !c.pinned; });
  return it == list.end() ? list.front() : *it;
}

std::string ClipboardHistory::title(const Clip& clip, const TimeOfDay& timeOfDay) {
  if (clip.kind != ClipKind::image) return clip.text.value_or("");
  const ClipCaption caption = clip.caption.value_or(ClipCaption{clip.date, clip.app});
  auto app = trimmedName(caption.app);
  if (app.empty()) return "Image";
  app += " at ";
  app += timeOfDay ? timeOfDay(caption.date) : std::string();
  return app;
}

std::string ClipboardHistory::fileName(const std::string& path) {
  // filename() is empty for a path ending in a slash, so trailing ones are cut first; a lone "/"
  // is left as it is.
  std::string_view p(path);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return std::filesystem::path(std::string(p)).filename().string();
}

std::vector<std::string> ClipboardHistory::searchTexts(const Clip& clip, const TimeOfDay& timeOfDay) {
  std::vector<std::string> out;
  if (clip.kind == ClipKind::image) {
    out.push_back(title(clip, timeOfDay));
  } else {
    if (clip.text) out.push_back(*clip.text);
    if (clip.kind == ClipKind::file)
      for (const auto& p : clip.filePaths.value_or(std::vector<std::string>{}))
        out.push_back(fileName(p));
  }
  // After a picture is brought back, this can differ from the app in its title, so both names are
  // searchable.
  if (clip.app) out.push_back(*clip.app);
  return out;
}

}  // namespace halvo
