/*
 * Copies a secret to the pasteboard and remembers the change count that copy produced. That count
 * is the key to taking it back: the timer set by the copy, or a session event such as a screen
 * lock, clears only while the count still matches. One copy at most is pending, and the newest one
 * replaces it.
 */
#include "desktop/SecretPasteboard.hpp"

#include "platform/Log.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

std::shared_ptr<SecretPasteboard> SecretPasteboard::make(platform::Pasteboard& pasteboard,
                                                         platform::Workspace& workspace, Seams seams) {
  // The constructor is private, so make_shared can't be used. The observer is connected only once
  // a shared owner exists, and holds it weakly so that it doesn't keep the object alive.
  std::shared_ptr<SecretPasteboard> p(new SecretPasteboard(pasteboard, std::move(seams)));
  std::weak_ptr<SecretPasteboard> weak = p;
  p->observers_ = workspace.sessionEvents().connect([weak](platform::SessionEvent event) {
    auto self = weak.lock();
    if (!self) return;
    self->clearEarly(event == platform::SessionEvent::screenLocked ? "the screen locked"
                                                                    : "the Mac slept or locked");
  });
  return p;
}

SecretPasteboard::SecretPasteboard(platform::Pasteboard& pasteboard, Seams seams)
    : pasteboard_(pasteboard), seams_(std::move(seams)) {
  if (!seams_.write)
    seams_.write = [this](std::span<const platform::PasteboardItem> items) {
      return pasteboard_.writeObjects(items);
    };
  if (!seams_.log) seams_.log = [](const std::string& line) { platform::Log::line(line); };
  if (!seams_.clearChoice) seams_.clearChoice = [] { return ClearAfter::minute; };
}

SecretPasteboard::Outcome SecretPasteboard::copy(std::string_view secret, std::string_view area) {
  // Our pasteboard never leaves this machine, so clearing is all the preparation it needs.
  pasteboard_.clearContents();
  platform::PasteboardItem item;
  item.setString(platform::PasteboardType::string, secret);
  item.set(platform::PasteboardType::concealed, {});
  item.set(platform::PasteboardType::transient, {});
  item.setString(platform::PasteboardType::source, "com.pelk27w.halvo");
  const platform::PasteboardItem items[] = {item};
  if (!seams_.write(items)) {
    // The old contents are already cleared, so an earlier pending copy has nothing left to take
    // back.
    pending_.reset();
    seams_.log("Halvo " + std::string(area) + ": copy failed (pasteboard writeObjects false)");
    return Outcome::refused;
  }
  // Read after the write, so the number stands for this copy and not for the clearing before it.
  const std::int64_t count = pasteboard_.changeCount();
  const auto after = seconds(seams_.clearChoice());
  if (!after) {
    pending_.reset();
    return Outcome::copied;
  }
  pending_ = count;
  std::weak_ptr<SecretPasteboard> weak = weak_from_this();
  seams_.schedule(*after, [weak, count] {
    if (auto self = weak.lock()) self->clear(count);
  });
  return Outcome::copied;
}

void SecretPasteboard::clear(std::int64_t count) {
  // A timer from an older copy brings an older count: if 7 fires while 9 is pending, 9 stays
  // pending.
  if (pending_ == count) pending_.reset();
  pasteboard_.clearIfUnchanged(count);
}

void SecretPasteboard::clearEarly(std::string_view reason) {
  if (!pending_) return;
  const std::int64_t pending = *pending_;
  // Compared before clearing, so the log speaks of an early clear only when the secret was still
  // there.
  const bool unchanged = pasteboard_.changeCount() == pending;
  clear(pending);
  if (unchanged) seams_.log("Halvo Codes: cleared a copied secret early (" + std::string(reason) + ")");
}

}  // namespace halvo
