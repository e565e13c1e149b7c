/*
 * Derives what an activity shows from the one record its variant holds, storing nothing. The
 * methods test for a send, then a link, then an arrival. Where the last case is taken with
 * std::get, the code relies on there being just three alternatives: a fourth would make it throw.
 */
#include "drop/model/DropActivity.hpp"

#include <algorithm>

#include "drop/model/DropWording.hpp"

namespace halvo {

namespace {

// A total below 1 gives 0, which avoids dividing by zero; otherwise 150 of 100 is held to 1.0 and
// a negative count to 0.0.
double clampedShare(std::int64_t sent, std::int64_t total) {
  if (total < 1) return 0;
  return std::clamp(static_cast<double>(sent) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace

bool dropArrivalWaits(DropArrivalState::Case state) {
  using A = DropArrivalState::Case;
  return state == A::downloading || state == A::savedOnOtherMac || state == A::failed || state == A::new_ || state == A::asks;
}

std::optional<DropFaceLook> DropActivity::face() const {
  if (const auto* t = sending()) {
    const bool group = t->to.kind == DropRecipient::Case::group;
    // The prefix keeps a group and a friend with equal ids apart, while a send to a friend and an
    // arrival from that friend get the same share text.
    return DropFaceLook{t->hue, t->toName, group, (group ? "fan-group:" : "fan-friend:") + t->to.id};
  }
  if (const auto* a = arrival()) return DropFaceLook{a->hue, a->fromHandle.name, false, "fan-friend:" + a->fromID};
  return std::nullopt;
}

std::string DropActivity::line() const {
  if (const auto* t = sending()) return dropStatusLine(*t);
  if (const auto* l = link()) return dropStatusLine(*l);
  const auto& a = std::get<DropArrival>(value);
  // Tested before the file kind, so an auto-saved photo reads "Saved"; one in the plain saved
  // state still reads "sent you a photo".
  if (a.state.kind == DropArrivalState::Case::autoSaved) return "Saved";
  switch (a.file.kind) {
    case DropFileKind::photo: return "sent you a photo";
    case DropFileKind::video: return "sent you a video";
    case DropFileKind::app: return "sent you an app";
    case DropFileKind::pdf: return "sent you a PDF";
    default: return "sent you a file";
  }
}

// A send to a group never shows as saved, however many receipts say so.
bool DropActivity::showsSaved() const {
  if (const auto* t = sending())
    return t->phase.kind == DropSendPhase::Case::uploaded && t->phase.receipts.saved >= 1 &&
           t->to.kind == DropRecipient::Case::friend_;
  if (const auto* a = arrival()) return a->state.kind == DropArrivalState::Case::autoSaved;
  return false;
}

// Arrivals give no progress, even while downloading. A failed or stopped send falls back to 0, not
// to the share it had reached.
std::optional<double> DropActivity::progress() const {
  if (const auto* t = sending()) {
    using P = DropSendPhase::Case;
    switch (t->phase.kind) {
      case P::uploaded: return 1.0;
      case P::sending:
      case P::waitingOffline: return clampedShare(t->phase.sent, t->phase.total);
      default: return 0.0;
    }
  }
  if (const auto* l = link()) {
    using L = DropLinkPhase::Case;
    switch (l->phase.kind) {
      case L::uploading:
      case L::paused: return clampedShare(l->phase.sent, l->phase.total);
      case L::ready: return 1.0;
      default: return 0.0;
    }
  }
  return std::nullopt;
}

// The key changes only between the coarse stages named here: encrypting, sending and waiting
// offline all give "going", so a growing byte count leaves it alone.
std::string DropActivity::phaseKey() const {
  if (const auto* t = sending()) {
    using P = DropSendPhase::Case;
    switch (t->phase.kind) {
      case P::uploaded: return "send:" + t->id + ":up";
      case P::failed: return "send:" + t->id + ":failed";
      case P::cancelled:
      case P::unsent: return "send:" + t->id + ":stopped";
      default: return "send:" + t->id + ":going";
    }
  }
  if (const auto* l = link()) {
    using L = DropLinkPhase::Case;
    const bool over = l->phase.kind == L::ended || l->phase.kind == L::failed || l->phase.kind == L::removed;
    return "link:" + l->id + ":" + (over ? "over" : "live");
  }
  const auto& a = std::get<DropArrival>(value);
  return a.state.kind == DropArrivalState::Case::autoSaved ? "arr:" + a.id + ":auto" : "arr:" + a.id;
}

}  // namespace halvo
