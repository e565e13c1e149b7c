/*
 * Decides whether a song change should make the closed notch peek, and schedules the fold that
 * ends it. The last key is remembered even when no peek follows, so a song that arrived while
 * peeking was not allowed is not announced later.
 */
#include "notch/SongPeek.hpp"

#include "notch/ClosedPanes.hpp"
#include "notch/NotchViewModel.hpp"

namespace halvo {

std::optional<std::string> SongPeek::songKey(const std::optional<std::string>& title,
                                             const std::optional<std::string>& artist) {
  if (!title || title->empty()) return std::nullopt;
  // The separator keeps "ab" by "c" apart from "a" by "bc".
  return *title + '\x01' + artist.value_or("");
}

void SongPeek::songChanged(const std::optional<std::string>& key, bool isPlaying, bool allowed,
                           const std::shared_ptr<NotchViewModel>& vm) {
  const auto previous = song_;
  song_ = key;
  if (!vm) return;
  using PS = NotchViewModel::PanelState;
  const auto& layout = vm->closedLayout();
  const bool closedQuiet = vm->state() == PS::closed && !vm->dropBay.peek();
  const bool activityWings = layout.wings.kind == ClosedLayout::Wings::Kind::activity && layout.wings.activity;
  const bool showsMusic = layout.wings.kind == ClosedLayout::Wings::Kind::music ||
                          ClosedPanes::holdsMusic(layout.left) || ClosedPanes::holdsMusic(layout.right) ||
                          layout.hiddenMusic;
  // The first song after none never peeks, because `previous` is empty; nor does a repeat of the
  // same key.
  if (!(allowed && isPlaying) || !closedQuiet || vm->isMouseInside.peek() || !previous || !key || *key == *previous ||
      activityWings || !showsMusic)
    return;
  vm->peek();
  // A fold left from an earlier peek would otherwise cut this one short.
  fold_.cancel();
  std::weak_ptr<SongPeek> weakSelf = weak_from_this();
  std::weak_ptr<NotchViewModel> weakVm = vm;
  fold_ = schedule_(
      [weakSelf, weakVm] {
        auto self = weakSelf.lock();
        auto v = weakVm.lock();
        if (!self || !v) return;
        self->fold_ = {};
        // The notch may have opened or the pointer entered during the wait; the fold then leaves
        // it alone.
        if (v->state() == PS::peek && !v->isMouseInside.peek()) v->close();
      },
      kFoldAfter);
}

}  // namespace halvo
