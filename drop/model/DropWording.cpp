/*
 * Words the state of a send, a link or an arrival for display. Each text is chosen by the phase's
 * kind first, then refined by receipts, byte counts or the stored failure. Sends and links share
 * the same percentage and fraction helpers and the same failure words, so their rows agree. The
 * functions only read their arguments, so they can be called again whenever a phase changes.
 */
#include "drop/model/DropWording.hpp"

#include <algorithm>
#include <cmath>

#include "drop/model/DropTexts.hpp"

namespace halvo {

namespace {

using Send = DropSendPhase::Case;
using Link = DropLinkPhase::Case;

// Zero when the total is unknown or empty, which also avoids dividing by zero. The clamp holds the
// result at 1 if more was sent than the total.
double fractionOf(std::int64_t sent, std::int64_t total) {
  if (total < 1) return 0;
  return std::clamp(static_cast<double>(sent) / static_cast<double>(total), 0.0, 1.0);
}

// Counted in whole numbers: 29 of 100 bytes is 29%, where 0.29 * 100 in doubles floors to 28.
std::string percent(std::int64_t sent, std::int64_t total) {
  // Past this check the total is at least 1, as the clamp below needs.
  if (total < 1) return "0%";
  // The wide type keeps done * 100 from overflowing 64 bits on huge counts. Division rounds down,
  // so 999 of 1,000 is "99%" and "100%" appears only when everything is sent.
  const auto done = static_cast<__int128>(std::clamp<std::int64_t>(sent, 0, total));
  return std::to_string(static_cast<std::int64_t>(done * 100 / total)) + "%";
}

bool toGroup(const DropTransfer& t) { return t.to.kind == DropRecipient::Case::group; }

// Null in every phase but uploaded. dropSteps relies on that: a null here means the upload isn't
// finished, so receipts left in another phase are ignored.
const DropReceipts* receiptsOf(const DropTransfer& t) { return t.phase.kind == Send::uploaded ? &t.phase.receipts : nullptr; }

}  // namespace

// Several failures share one word on purpose of space in a row, and a kind not listed reads "not
// sent". A new kind that retries by itself needs its own case to read "trying again".
std::string dropShortWord(const DropFailure& failure) {
  using C = DropFailure::Case;
  switch (failure.kind) {
    case C::offline: return "waiting to send";
    case C::tooOld:
    case C::updateRequired:
    case C::noMacYet: return "needs an update";
    case C::endedBeforeSaved:
    case C::notOnServer: return "ended";
    case C::diskFull:
    case C::saveFailed: return "not saved";
    case C::capacityPaused:
    case C::storageDown:
    case C::rateLimited:
    case C::serverError:
    case C::accountServiceDown: return "trying again";
    case C::alreadySaved: return "saved";
    case C::openFailed: return "not opened";
    case C::emailUnconfirmed: return "no link yet";
    default: return "not sent";
  }
}

double dropFraction(const DropSendPhase& phase) {
  switch (phase.kind) {
    case Send::sending:
    // Waiting offline keeps the fraction already reached, so progress doesn't drop to zero when
    // the connection goes.
    case Send::waitingOffline: return fractionOf(phase.sent, phase.total);
    case Send::uploaded: return 1;
    default: return 0;
  }
}

double dropFraction(const DropLinkPhase& phase) {
  switch (phase.kind) {
    case Link::uploading:
    case Link::paused: return fractionOf(phase.sent, phase.total);
    case Link::ready: return 1;
    default: return 0;
  }
}

std::string dropStatusWord(const DropTransfer& t) {
  switch (t.phase.kind) {
    case Send::sending: return "sending";
    case Send::waitingOffline: return "waiting to send";
    case Send::uploaded:
      // The furthest step wins: saved is tested before delivered, and delivered before sent. One
      // person's save is enough, even in a group.
      if (t.phase.receipts.saved >= 1) return "saved";
      if (t.phase.receipts.delivered >= 1) return "delivered";
      return "sent";
    case Send::failed: return t.phase.failure ? dropShortWord(*t.phase.failure) : "not sent";
    case Send::encrypting: return "encrypting";
    case Send::cancelled: return "cancelled";
    case Send::unsent: return "unsent";
  }
  // The switch has no default, so a compiler can warn when a new phase lacks a word. Only a value
  // outside the listed cases gets here.
  return {};
}

std::string dropStatusLine(const DropTransfer& t) {
  const DropReceipts& r = t.phase.receipts;
  bool group = toGroup(t);
  switch (t.phase.kind) {
    case Send::sending: return "Sending " + percent(t.phase.sent, t.phase.total);
    case Send::waitingOffline: return "Waiting for Wi-Fi";
    case Send::uploaded:
      // For a group the counts come from the receipts: 2 saves among 5 people gives "Saved by 2 of
      // 5". A single friend needs no count.
      if (r.saved >= 1) return group ? "Saved by " + std::to_string(r.saved) + " of " + std::to_string(r.people) : "Saved";
      if (r.delivered >= 1) return group ? "Delivered to " + std::to_string(r.delivered) : "Delivered";
      return group ? "Sent to " + std::to_string(r.people) : "Waiting for " + t.toName + "'s Mac";
    case Send::failed: return t.phase.failure ? dropShortWord(*t.phase.failure) : "not sent";
    case Send::encrypting: return "Encrypting";
    case Send::cancelled: return "Cancelled";
    case Send::unsent: return "Unsent";
  }
  return {};
}

std::string dropTruthLine(const DropTransfer& t) {
  // Groups are answered first, so a group's line names who can open the file even after someone
  // has saved it.
  if (toGroup(t)) return "End-to-end encrypted. Only the people in " + t.toName + " can open it.";
  if (t.phase.kind == Send::uploaded && t.phase.receipts.saved >= 1) return t.toName + " saved it to Downloads \u203A Halvo Shared";
  return "End-to-end encrypted. Only " + t.toName + "'s Macs can open it.";
}

// Returns four rows in a fixed order: encryption, upload, delivery, saving. Each row's state is
// worked out from the phase and receipts on its own, so the rows can be read without looking at
// each other.
std::vector<DropStep> dropSteps(const DropTransfer& t, std::string_view locale, std::string_view zone) {
  using State = DropStep::State;
  const DropReceipts* r = receiptsOf(t);
  bool delivered = r && r->delivered >= 1;
  bool saved = r && r->saved >= 1;
  // Before the upload finishes there are no receipts, so the head count comes from the transfer
  // itself.
  std::int64_t n = r ? r->people : t.people;
  std::string kept = dropDayText(t.keptUntil, locale, zone);
  bool moving = t.phase.kind == Send::sending || t.phase.kind == Send::waitingOffline;
  bool group = toGroup(t);
  std::vector<DropStep> steps;
  steps.push_back({"Encrypted on this Mac", t.phase.kind == Send::encrypting ? State::now : State::done, std::nullopt, std::nullopt});

  DropStep upload;
  upload.title = group ? "Sending to " + t.toName
                       : (t.phase.kind == Send::sending ? "Uploading " + percent(t.phase.sent, t.phase.total) : "Uploaded");
  upload.state = moving ? State::now : (r ? State::done : State::todo);
  // Both moving phases show the byte count, but only active sending gets a progress value.
  if (moving) upload.detail = dropByteProgressText(t.phase.sent, t.phase.total);
  if (t.phase.kind == Send::sending) upload.progress = dropFraction(t.phase);
  steps.push_back(upload);

  DropStep delivery;
  // The first delivery marks the row done. With no delivery it is the current step once uploaded,
  // and still to do before that.
  delivery.state = delivered ? State::done : (r ? State::now : State::todo);
  if (group) {
    delivery.title = "Delivered to " + std::to_string(n) + " people";
    // Shown only for a partly delivered group: 2 of 5 gives "2 so far", and the detail goes once
    // all 5 have it.
    if (delivered && r->delivered < n) delivery.detail = std::to_string(r->delivered) + " so far";
  } else {
    delivery.title = "Delivered to " + t.toName + "'s Mac";
  }
  steps.push_back(delivery);

  DropStep saving;
  if (group) {
    saving.title = "Saved by " + std::to_string(r ? r->saved : 0) + " of " + std::to_string(n);
    // A dismissal counts as an answer: among 5 people, 3 saves and 2 dismissals finish the row,
    // while 3 and 1 leave it current. Without any save it stays to do. Reading r is valid here
    // because saved is true only when receipts exist.
    saving.state = !saved ? State::todo : (r->saved + r->dismissed >= r->people ? State::done : State::now);
    saving.detail = "the others have until " + kept;
  } else {
    saving.title = "Saved by " + t.toName;
    if (saved) {
      saving.state = State::done;
      // The time is optional, so a save without one leaves the row with no detail.
      if (r->lastSavedAt) saving.detail = dropTimeText(*r->lastSavedAt, locale, zone);
    } else {
      saving.state = State::todo;
      saving.detail = "or kept until " + kept;
    }
  }
  steps.push_back(saving);
  return steps;
}

std::string dropStatusLine(const DropLink& link) {
  switch (link.phase.kind) {
    case Link::uploading: return "Link copied \u00B7 " + percent(link.phase.sent, link.phase.total);
    case Link::paused: return "Paused at " + percent(link.phase.sent, link.phase.total);
    case Link::ready: return "Link ready";
    case Link::ended: return "Link ended";
    case Link::failed: return link.phase.failure ? dropShortWord(*link.phase.failure) : "not sent";
    case Link::preparing: return "Making the link";
    case Link::removed: return "Stopped sharing";
  }
  return {};
}

// The phase's time is read only for a link that is ready or ended. The hours argument matters only
// in the other phases, where the end time isn't shown yet, and removed links use neither.
std::string dropLifeLine(const DropLink& link, std::string_view locale, std::string_view zone, std::int64_t hours) {
  switch (link.phase.kind) {
    case Link::removed: return "removed from the server";
    case Link::ended: return "ended at " + dropTimeText(link.phase.at, locale, zone);
    case Link::ready: return "works until " + dropTimeText(link.phase.at, locale, zone);
    default:
      if (hours == 1) return "works for 1 hour once it's all up";
      return "works for " + std::to_string(hours) + " hours once it's all up";
  }
}

std::string dropSavedElsewhereText(const DropArrival& arrival, std::string_view locale, std::string_view zone) {
  // Only this state reads the place. Every other arrival state gets the size and the day it is
  // kept until.
  if (arrival.state.kind == DropArrivalState::Case::savedOnOtherMac)
    return "Your " + arrival.state.place + " saved it. This Mac can save a copy too.";
  return dropByteCountText(arrival.file.bytes) + " \u00B7 Kept until " + dropDayText(arrival.keptUntil, locale, zone);
}

// With the default limits this reads "Files up to 2 GB, 20 GB a month, 10 GB waiting at once."
std::string dropLimitsLine(const DropLimits& limits) {
  return "Files up to " + dropByteCountText(limits.bytesPerFile) + ", " + dropByteCountText(limits.monthBytesMax) + " a month, " +
         dropByteCountText(limits.liveBytesMax) + " waiting at once.";
}

}  // namespace halvo
