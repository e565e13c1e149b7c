/*
 * Holds clipboard items as typed byte entries and models, in memory, who owns the clipboard.
 * Clearing takes ownership and raises the change count; writing then appends without raising it,
 * so a write has to follow a clear. A simulated write by another program replaces the items, takes
 * ownership away and raises the count.
 */
#include "platform/Pasteboard.hpp"

#include <algorithm>

#include "platform/FileURL.hpp"

namespace halvo::platform {

PasteboardItem& PasteboardItem::set(std::string_view type, ByteView data) {
  for (auto& e : entries)
    if (e.type == type) {
      // Overwritten in place, so the type keeps its position and is not listed twice.
      e.data.assign(data.begin(), data.end());
      return *this;
    }
  entries.push_back({std::string(type), Bytes(data.begin(), data.end())});
  return *this;
}

PasteboardItem& PasteboardItem::setString(std::string_view type, std::string_view text) {
  auto b = bytesOf(text);
  return set(type, view(b));
}

// The pointer leads into the item's own entry and must not be kept across a change to it. An entry
// with no bytes still gives a pointer; null means the type is absent.
const Bytes* PasteboardItem::data(std::string_view type) const {
  for (auto& e : entries)
    if (e.type == type) return &e.data;
  return nullptr;
}

PasteboardItem PasteboardItem::text(std::string_view text) {
  PasteboardItem item;
  item.setString(PasteboardType::string, text);
  return item;
}

PasteboardItem PasteboardItem::fileURL(std::string_view url) {
  PasteboardItem item;
  item.setString(PasteboardType::fileURL, url);
  return item;
}

std::optional<std::string> Pasteboard::string() const {
  auto d = data(PasteboardType::string);
  if (!d) return std::nullopt;
  return stringOf(view(*d));
}

// The old contents are gone even when the write is then refused.
bool Pasteboard::setString(std::string_view text) {
  clearContents();
  PasteboardItem item = PasteboardItem::text(text);
  return writeObjects(std::span(&item, 1));
}

std::int64_t MemoryPasteboard::clearContents() {
  items_.clear();
  owned_ = true;
  changes_.emit(++count_);
  return count_;
}

bool MemoryPasteboard::writeObjects(std::span<const PasteboardItem> items) {
  if (refuses_ || !owned_) return false;
  items_.insert(items_.end(), items.begin(), items.end());
  return true;
}

// Clears only what this program still owns: if its count was 5 and another program's write made it
// 6, a call with 5 leaves the new contents alone.
bool MemoryPasteboard::clearIfUnchanged(std::int64_t count) {
  if (count != count_ || !owned_) return false;
  clearContents();
  return true;
}

std::vector<std::string> MemoryPasteboard::types() const {
  std::vector<std::string> out;
  for (auto& item : items_)
    for (auto& e : item.entries)
      if (std::find(out.begin(), out.end(), e.type) == out.end()) out.push_back(e.type);
  return out;
}

// The first item holding the type wins, while readFileURLs() gathers from all items.
std::optional<Bytes> MemoryPasteboard::data(std::string_view type) const {
  for (auto& item : items_)
    if (auto d = item.data(type)) return *d;
  return std::nullopt;
}

std::vector<std::string> MemoryPasteboard::readFileURLs() const {
  std::vector<std::string> out;
  for (auto& item : items_)
    if (auto d = item.data(PasteboardType::fileURL)) {
      auto s = stringOf(view(*d));
      if (isFileURL(s)) out.push_back(std::move(s));
    }
  return out;
}

void MemoryPasteboard::whenRead(std::function<void()> then) {
  if (!reading_) {
    then();
    return;
  }
  waiting_.push_back(std::move(then));
}

void MemoryPasteboard::setStillReading(bool reading) {
  reading_ = reading;
  // The queue is emptied before its callbacks run, so one that queues again cannot disturb the
  // loop.
  if (!reading)
    for (auto& then : std::exchange(waiting_, {})) then();
}

void MemoryPasteboard::simulateOtherProgramWrite(std::vector<PasteboardItem> items) {
  items_ = std::move(items);
  owned_ = false;
  externalChange_.emit(++count_);
  changes_.emit(count_);
}

}  // namespace halvo::platform
