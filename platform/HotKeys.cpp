/*
 * Keeps shortcut registrations and posted keystrokes in memory, and converts between UTF-8 and
 * code points. Both kinds of registration end in one entry list, which a simulated press walks by
 * matching key; ending a subscription takes its entry out again. Posting text decodes it first and
 * sends one character at a time, and the in-memory poster records a whole stroke as a press
 * followed by a release.
 */
#include "platform/HotKeys.hpp"
#include "platform/Result.hpp"

#include <algorithm>

namespace halvo::platform {

std::string_view sentence(HotKeyError error) {
  switch (error) {
    case HotKeyError::noSuchKey: return "this keyboard has no key for the shortcut";
    case HotKeyError::takenByAnotherProgram: return "another program already uses this shortcut";
  }
  // Reached only by a value outside the enumerators, so the function still returns a sentence.
  return "another program already uses this shortcut";
}

// Fallback built on registerHotKey, which can't report repeats, so the action is told false at
// each press.
platform::Result<Subscription, HotKeyError> HotKeys::registerHeldKey(HotKey key, std::function<void(bool)> pressed) {
  return registerHotKey(key, [pressed = std::move(pressed)] { pressed(false); });
}

platform::Result<Subscription, HotKeyError> MemoryHotKeys::registerHotKey(HotKey key,
                                                                       std::function<void()> pressed) {
  // A plain shortcut hears every press, repeats too.
  return add(key, [pressed = std::move(pressed)](bool) { pressed(); });
}

platform::Result<Subscription, HotKeyError> MemoryHotKeys::registerHeldKey(HotKey key,
                                                                        std::function<void(bool)> pressed) {
  return add(key, std::move(pressed));
}

platform::Result<Subscription, HotKeyError> MemoryHotKeys::add(HotKey key, std::function<void(bool)> pressed) {
  // Only keys marked taken are refused. The same key may be registered twice, and each
  // registration then gets its own entry and hears the press.
  if (std::find(taken_.begin(), taken_.end(), key) != taken_.end())
    return std::unexpected(HotKeyError::takenByAnotherProgram);
  int id = nextId_++;
  entries_->push_back({id, key, std::move(pressed)});
  // Held weakly, so a subscription that outlives this object finds nothing to lock and does
  // nothing. Removal goes by id because two entries may share a key.
  std::weak_ptr<std::vector<Entry>> weak = entries_;
  return Subscription([weak, id] {
    if (auto e = weak.lock()) std::erase_if(*e, [id](const Entry& x) { return x.id == id; });
  });
}

bool MemoryHotKeys::press(HotKey key, bool repeat) {
  // Walks a copy, since an action may register or end a subscription and change the list
  // meanwhile. An entry removed by an earlier action in the same press is therefore still called.
  auto snapshot = *entries_;
  bool any = false;
  for (auto& e : snapshot)
    if (e.key == key) {
      any = true;
      e.pressed(repeat);
    }
  return any;
}

void MemoryHotKeys::setTyped(std::uint16_t keyCode, std::optional<std::string> text) {
  if (text) typed_[keyCode] = std::move(*text);
  else typed_.erase(keyCode);
}

std::optional<std::string> MemoryHotKeys::typedOnKey(std::uint16_t keyCode) const {
  auto it = typed_.find(keyCode);
  if (it == typed_.end()) return std::nullopt;
  return it->second;
}

std::vector<HotKey> MemoryHotKeys::registered() const {
  std::vector<HotKey> out;
  for (auto& e : *entries_) out.push_back(e.key);
  return out;
}

// Malformed bytes are posted as U+FFFD, because decoding replaces them rather than failing.
bool KeyPoster::postText(std::string_view utf8) {
  for (char32_t c : decodeUtf8(utf8))
    if (!postCharacter(c)) return false;
  return true;
}

bool MemoryKeyPoster::postKey(std::uint16_t keyCode, std::uint32_t modifierFlags) {
  if (!postKeyDown(keyCode, modifierFlags)) return false;
  return postKeyUp(keyCode, modifierFlags);
}

bool MemoryKeyPoster::postCharacter(char32_t character) {
  if (!postCharacterDown(character)) return false;
  return postCharacterUp(character);
}

bool MemoryKeyPoster::postKeyDown(std::uint16_t keyCode, std::uint32_t modifierFlags) {
  if (fails) return false;
  strokes.push_back({keyCode, modifierFlags, 0});
  events.push_back({true, strokes.back()});
  return true;
}

bool MemoryKeyPoster::postKeyUp(std::uint16_t keyCode, std::uint32_t modifierFlags) {
  if (fails) return false;
  // Goes to events alone, so a press and its release count as one stroke.
  events.push_back({false, {keyCode, modifierFlags, 0}});
  return true;
}

bool MemoryKeyPoster::postCharacterDown(char32_t character) {
  if (fails) return false;
  strokes.push_back({0, 0, character});
  events.push_back({true, strokes.back()});
  return true;
}

bool MemoryKeyPoster::postCharacterUp(char32_t character) {
  if (fails) return false;
  events.push_back({false, {0, 0, character}});
  return true;
}

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // invalid lead.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      // Advances one byte only, so decoding resumes at the very next one: a cut-off E2 82 gives
      // two U+FFFD.
      ++i;
      continue;
    }
    // The mask drops the length bits. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point each length may carry, indexed by length. It rejects overlong forms: C0
    // 80 decodes to 0, below 0x80.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace halvo::platform
