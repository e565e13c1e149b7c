/*
 * Turns a failed Drop call or a local problem into one value that can describe itself to the user
 * and to the log. The two from() functions map a call's outcome or a server code to a factory, and
 * the factory sets the kind and fills a small set of shared fields. The title, message, button,
 * glyph and log functions then switch on the kind and read those fields back. What text, detail,
 * bytes, other and date hold depends on the kind, so a factory and its readers have to change
 * together. Some server codes give no failure at all, and the caller has to deal with those
 * itself.
 */
#include "drop/model/DropFailure.hpp"

#include <charconv>

#include "drop/model/DropTexts.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

using Case = DropFailure::Case;

// Used only for the wording in message() and reason(); no check in this code counts members
// against it.
constexpr std::int64_t kGroupMostPeople = 20;
// Seconds put into a rate limit failure when the server's reply names no wait.
constexpr std::int64_t kRetryAfterSecondsWhenUntold = 60;
constexpr std::string_view kExampleHandle = "maya#4821";

// Log lines quote names through this, while the texts shown to the user put them in as they are.
std::string q(std::string_view name) { return platform::quotedName(name); }

// A kind without a case of its own reads as "file", so a new DropFileKind still gives a whole
// sentence.
std::string kindNoun(const DropFile& file) {
  switch (file.kind) {
    case DropFileKind::photo: return "photo";
    case DropFileKind::video: return "video";
    case DropFileKind::app: return "app";
    default: return "file";
  }
}

// A day offset of 0 gives the time with "today" and -1 the time with "yesterday". Other offsets,
// and a date whose offset can't be worked out, give the day without a time.
std::string whenText(DropDate date, DropDate now, std::string_view locale, std::string_view zone) {
  auto offset = dropDayOffset(date, now, zone);
  if (offset && *offset == 0) return dropTimeText(date, locale, zone) + " today";
  if (offset && *offset == -1) return dropTimeText(date, locale, zone) + " yesterday";
  return dropDayText(date, locale, zone);
}

// The factories start here, so a field they don't set keeps its default. Readers rely on that:
// title() and logText() take file.name before they know whether the kind has a file.
DropFailure make(Case kind) {
  DropFailure failure;
  failure.kind = kind;
  return failure;
}

// The server's resetsAt and endedAt arrive as whole milliseconds; passing them as seconds would
// put the date a thousand times too far out.
DropDate fromMilliseconds(std::int64_t ms) { return DropDate(std::chrono::milliseconds(ms)); }

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new fix
// without a title. The return after it covers a value outside the enum.
std::string_view title(DropFix fix) {
  switch (fix) {
    case DropFix::openWiFiSettings: return "Open Wi-Fi settings";
    case DropFix::ok: return "OK";
    case DropFix::sendLinkInstead: return "Send a link instead";
    // For the kinds that lead to askAgain and checkWith, fixTitle() builds a button text with the
    // person's name instead of using these two titles.
    case DropFix::askAgain: return "Ask again";
    case DropFix::freeUpSpace: return "Free up space\u2026";
    case DropFix::checkForUpdates: return "Check for updates";
    case DropFix::signIn: return "Sign in";
    case DropFix::tryAgain: return "Try again";
    case DropFix::tryAgainLater: return "Try again later";
    case DropFix::resendEmail: return "Resend the email";
    case DropFix::chooseName: return "Choose a name";
    case DropFix::pickAnotherName: return "Pick another name";
    case DropFix::copyInviteLink: return "Copy invite link";
    case DropFix::checkWith: return "Check with";
    case DropFix::openSettings: return "Open Settings";
    case DropFix::sendAgain: return "Send again";
  }
  return "OK";
}

// A value outside the enum reads as "failed", the same glyph that DropFailure::glyph() falls back
// to.
std::string_view toString(DropGlyph glyph) {
  switch (glyph) {
    case DropGlyph::wifiOff: return "wifiOff";
    case DropGlyph::cloudUp: return "cloudUp";
    case DropGlyph::hourglass: return "hourglass";
    case DropGlyph::disk: return "disk";
    case DropGlyph::failed: return "failed";
    case DropGlyph::people: return "people";
    case DropGlyph::shieldCheck: return "shieldCheck";
    case DropGlyph::check: return "check";
    case DropGlyph::person: return "person";
    case DropGlyph::link: return "link";
  }
  return "failed";
}

// reason() writes these words into the log. "reserved" and "full" are also the detail words that
// from() looks for in a name_invalid reply, where another word counts as shape.
std::string_view toString(DropFailure::NameRefusal refusal) {
  switch (refusal) {
    case DropFailure::NameRefusal::shape: return "shape";
    case DropFailure::NameRefusal::reserved: return "reserved";
    case DropFailure::NameRefusal::full: return "full";
  }
  return "shape";
}

// The recipient goes into text as a plain string, not into person, so logText() quotes text for
// this kind and for tooBig.
DropFailure DropFailure::offline(DropFile file, std::string to) {
  DropFailure f = make(Case::offline);
  f.file = std::move(file);
  f.text = std::move(to);
  return f;
}
// Here bytes is the limit, while the file's own size stays in file.bytes. With a 3 GB file and a 2
// GB limit, title() shows the 3 GB, message() the 2 GB and reason() both.
DropFailure DropFailure::tooBig(DropFile file, std::string to, std::int64_t limit) {
  DropFailure f = make(Case::tooBig);
  f.file = std::move(file);
  f.text = std::move(to);
  f.bytes = limit;
  return f;
}
// text holds the version the friend has and detail the one Drop needs. Both are put into sentences
// as they are, so they may be words instead of numbers. The parameter ends in an underscore
// because friend is a keyword.
DropFailure DropFailure::tooOld(DropHandle friend_, std::string theirVersion, std::string needed) {
  DropFailure f = make(Case::tooOld);
  f.person = std::move(friend_);
  f.text = std::move(theirVersion);
  f.detail = std::move(needed);
  return f;
}
// other carries the number of days files are kept, and date the moment this one ended, not a date
// still to come.
DropFailure DropFailure::endedBeforeSaved(DropFile file, DropHandle from, std::int64_t keptDays, DropDate endedAt) {
  DropFailure f = make(Case::endedBeforeSaved);
  f.file = std::move(file);
  f.person = std::move(from);
  f.other = keptDays;
  f.date = endedAt;
  return f;
}
// bytes is the space needed and other the space free; swapped, the message would claim the
// opposite. The volume in detail appears only in the log reason, and date is the last day the file
// can still be saved.
DropFailure DropFailure::diskFull(DropFile file, DropHandle from, std::int64_t needs, std::int64_t free, std::string volume,
                                  DropDate keptUntil) {
  DropFailure f = make(Case::diskFull);
  f.file = std::move(file);
  f.person = std::move(from);
  f.bytes = needs;
  f.other = free;
  f.detail = std::move(volume);
  f.date = keptUntil;
  return f;
}
// The user's message names neither version; they show only in the log reason, text as this Halvo's
// and detail as the one the server asks for.
DropFailure DropFailure::updateRequired(std::string version, std::string minimum) {
  DropFailure f = make(Case::updateRequired);
  f.text = std::move(version);
  f.detail = std::move(minimum);
  return f;
}
DropFailure DropFailure::capabilityOff(DropCapability capability) {
  DropFailure f = make(Case::capabilityOff);
  f.capability = capability;
  return f;
}
DropFailure DropFailure::nameRefused(NameRefusal refusal) {
  DropFailure f = make(Case::nameRefused);
  f.nameRefusal = refusal;
  return f;
}
DropFailure DropFailure::notFriends(DropFile file, DropHandle who) {
  DropFailure f = make(Case::notFriends);
  f.file = std::move(file);
  f.person = std::move(who);
  return f;
}
DropFailure DropFailure::notInGroup(DropFile file) {
  DropFailure f = make(Case::notInGroup);
  f.file = std::move(file);
  return f;
}
DropFailure DropFailure::groupFull(DropHandle who) {
  DropFailure f = make(Case::groupFull);
  f.person = std::move(who);
  return f;
}
DropFailure DropFailure::noMacYet(DropHandle who) {
  DropFailure f = make(Case::noMacYet);
  f.person = std::move(who);
  return f;
}
// The list version goes into other and is seen only in the log, where it tells which signed list
// did not verify.
DropFailure DropFailure::macsUnconfirmed(DropFile file, DropHandle who, std::int64_t listVersion) {
  DropFailure f = make(Case::macsUnconfirmed);
  f.file = std::move(file);
  f.person = std::move(who);
  f.other = listVersion;
  return f;
}
// bytes is what was used and other the allowance, so 8 GB of 10 GB has 8 GB in bytes. date is when
// sending comes back.
DropFailure DropFailure::monthUsed(DropFile file, std::int64_t used, std::int64_t max, DropDate resetsAt) {
  DropFailure f = make(Case::monthUsed);
  f.file = std::move(file);
  f.bytes = used;
  f.other = max;
  f.date = resetsAt;
  return f;
}
// Uses bytes and other as monthUsed does, but sets no date, since this space comes back as files
// are saved or expire and not on a fixed day.
DropFailure DropFailure::liveFull(DropFile file, std::int64_t used, std::int64_t max) {
  DropFailure f = make(Case::liveFull);
  f.file = std::move(file);
  f.bytes = used;
  f.other = max;
  return f;
}
DropFailure DropFailure::capacityPaused(DropFile file) {
  DropFailure f = make(Case::capacityPaused);
  f.file = std::move(file);
  return f;
}
// other is the chunk's index. The refusal reason changes only the log; the user reads the same
// sentence for each reason.
DropFailure DropFailure::uploadRefused(DropFile file, std::int64_t chunk, UploadRefusal reason) {
  DropFailure f = make(Case::uploadRefused);
  f.file = std::move(file);
  f.other = chunk;
  f.uploadRefusal = reason;
  return f;
}
// text is the drop's state as a word that fits after "the drop is" in reason().
DropFailure DropFailure::uploadStopped(DropFile file, std::string state) {
  DropFailure f = make(Case::uploadStopped);
  f.file = std::move(file);
  f.text = std::move(state);
  return f;
}
// text opens the user's sentence, as in "Maya already saved it", so it has to be a name fit to
// show.
DropFailure DropFailure::alreadySaved(DropFile file, std::string who) {
  DropFailure f = make(Case::alreadySaved);
  f.file = std::move(file);
  f.text = std::move(who);
  return f;
}
DropFailure DropFailure::storageDown(DropFile file, std::int64_t chunk) {
  DropFailure f = make(Case::storageDown);
  f.file = std::move(file);
  f.other = chunk;
  return f;
}
DropFailure DropFailure::notOnServer(DropFile file) {
  DropFailure f = make(Case::notOnServer);
  f.file = std::move(file);
  return f;
}
// text names the thing that was refused and other is the wait in seconds. The user's message
// speaks of a minute whatever the number is; the log gives the exact wait.
DropFailure DropFailure::rateLimited(std::string what, std::int64_t retryAfter) {
  DropFailure f = make(Case::rateLimited);
  f.text = std::move(what);
  f.other = retryAfter;
  return f;
}
// text is the whole log reason, so callers put the route, status or server code into it. None of
// it reaches the user.
DropFailure DropFailure::serverError(std::string route) {
  DropFailure f = make(Case::serverError);
  f.text = std::move(route);
  return f;
}
// The cause in text is for the log only; the user is told the file's name and, from date, how long
// it stays ready to save.
DropFailure DropFailure::saveFailed(DropFile file, DropHandle from, std::string why, DropDate keptUntil) {
  DropFailure f = make(Case::saveFailed);
  f.file = std::move(file);
  f.person = std::move(from);
  f.text = std::move(why);
  f.date = keptUntil;
  return f;
}
DropFailure DropFailure::cantRead(DropFile file, std::string why) {
  DropFailure f = make(Case::cantRead);
  f.file = std::move(file);
  f.text = std::move(why);
  return f;
}
// gone and why both steer message(): gone is looked at first, and the opening words of why can
// pick a different sentence.
DropFailure DropFailure::openFailed(DropFile file, bool gone, std::string why) {
  DropFailure f = make(Case::openFailed);
  f.file = std::move(file);
  f.gone = gone;
  f.text = std::move(why);
  return f;
}
// For kinds whose texts need no details, such as signedOut or isYou. A kind that reads a name,
// size or date would show its default value if it were made this way.
DropFailure DropFailure::of(Case kind) { return make(kind); }

// Reads the fields as the factory for this kind left them, and takes neither a locale nor a time
// zone because no title holds a date.
std::string DropFailure::title() const {
  const std::string& name = file.name;
  switch (kind) {
    case Case::offline: return "Waiting for the internet";
    case Case::tooBig: return name + " is " + dropByteCountText(file.bytes);
    case Case::tooOld: return "Halvo on " + person.name + "'s Mac is too old to receive files";
    case Case::endedBeforeSaved: return name + " ended before you saved it";
    case Case::diskFull: return "Not enough space for " + name;
    case Case::updateRequired: return "This Halvo is too old for Drop";
    case Case::capabilityOff:
      switch (capability) {
        case DropCapability::friends: return "Drop isn't open yet";
        case DropCapability::links: return "Links aren't open yet";
        case DropCapability::groups: return "Groups aren't open yet";
      }
      // Without this return, a capability outside the enum would fall through into the nameRefused
      // title.
      return "Drop isn't open yet";
    case Case::nameRefused: return "Pick another name";
    case Case::notFriends: return "Not friends with " + person.name;
    case Case::notInGroup: return "Not in that group";
    case Case::groupFull: return "The group is full";
    case Case::noMacYet: return person.name + " hasn't opened Drop yet";
    case Case::macsUnconfirmed: return person.name + "'s Macs changed";
    case Case::monthUsed: return "This month's sending is used";
    case Case::liveFull: return "Drop space is full";
    case Case::capacityPaused: return "Drop is taking a short break";
    case Case::uploadRefused: return "Couldn't send " + name;
    case Case::uploadStopped: return "This upload was stopped";
    case Case::alreadySaved: return "Already saved";
    case Case::storageDown: return "Couldn't send " + name;
    case Case::notOnServer: return name + " is gone";
    case Case::rateLimited: return "That's a lot at once";
    case Case::serverError: return "Halvo's server had a problem";
    case Case::saveFailed: return "Couldn't save " + name;
    case Case::cantRead: return "Couldn't send " + name;
    case Case::openFailed: return "Couldn't open " + name;
    case Case::signedOut: return "Signed out";
    case Case::accountServiceDown: return "Can't check your account";
    case Case::emailUnconfirmed: return "Confirm your email for links";
    case Case::noName: return "Pick your name";
    case Case::notAHandle: return "Not a name#tag";
    case Case::isYou: return "That's you";
    case Case::inviteUsed: return "This invite was used";
    case Case::deviceConflict: return "This Mac's Drop keys don't match";
  }
  return {};
}

// Builds the sentence under the title. now matters only to endedBeforeSaved, which words the end
// relative to today; the other dates are shown as plain days through the day helper.
std::string DropFailure::message(DropDate now, std::string_view locale, std::string_view zone) const {
  const std::string& name = file.name;
  auto day = [&](DropDate d) { return dropDayText(d, locale, zone); };
  switch (kind) {
    case Case::offline:
      // The file kind's noun stands in for the name here: a photo gives "so the photo hasn't left
      // yet".
      return "Your Mac is offline, so the " + kindNoun(file) +
             " hasn't left yet. Halvo sends it by itself the moment you're back online.";
    case Case::tooBig: return "Halvo sends files up to " + dropByteCountText(bytes) + " each.";
    case Case::tooOld:
      return person.name + " has Halvo " + text + ", and Drop needs " + detail +
             ". Halvo updates itself, so this usually sorts itself out within a day. A link works for " + person.name +
             " now.";
    // With other at 7 this reads "Files wait 7 days.", followed by the end as today, yesterday or
    // a day.
    case Case::endedBeforeSaved:
      return "Files wait " + std::to_string(other) + " days. This one ended at " + whenText(date, now, locale, zone) + ". " +
             person.name + " still has it on their Mac.";
    case Case::diskFull:
      return "It needs " + dropByteCountText(bytes) + " and your Mac has " + dropByteCountText(other) +
             " free. It stays ready to save until " + day(date) + ".";
    case Case::updateRequired: return "Drop needs a newer Halvo. Halvo updates itself, usually within a day.";
    case Case::capabilityOff:
      switch (capability) {
        case DropCapability::friends: return "Drop isn't open for your account yet. It opens to everyone soon.";
        case DropCapability::links: return "Links aren't open for your account yet.";
        case DropCapability::groups: return "Groups aren't open for your account yet.";
      }
      return {};
    case Case::nameRefused:
      switch (nameRefusal) {
        case NameRefusal::shape: return "Names use a to z, 0 to 9 and . _ -, 2 to 20 characters.";
        case NameRefusal::reserved: return "That name is kept for Halvo. Pick another.";
        case NameRefusal::full: return "That name is taken by too many people. Add a letter or a number.";
      }
      // Ends the case for a refusal outside the enum, which would otherwise run on into the
      // notFriends sentence.
      return {};
    case Case::notFriends: return "You're not friends with " + person.name + " anymore, so it wasn't sent.";
    case Case::notInGroup: return "You're not in that group anymore.";
    case Case::groupFull: return "Groups hold " + std::to_string(kGroupMostPeople) + " people.";
    case Case::noMacYet: return person.name + " hasn't opened Drop on a Mac yet. A link works now.";
    case Case::macsUnconfirmed:
      return person.name + "'s Macs changed and Halvo couldn't confirm the new one. It wasn't sent.";
    case Case::monthUsed:
      return "You've sent " + dropByteCountText(bytes) + " of your " + dropByteCountText(other) +
             " this month. Sending comes back on " + day(date) + ".";
    case Case::liveFull:
      return "You have " + dropByteCountText(bytes) + " waiting in Drop, and Drop holds up to " + dropByteCountText(other) +
             " at once. Space comes back as your files are saved or expire.";
    case Case::capacityPaused:
      return "Drop is taking a short break from new files. Receiving works, and sending comes back by itself.";
    case Case::uploadRefused: return "Halvo couldn't send " + name + ".";
    case Case::uploadStopped: return "This upload was stopped.";
    case Case::alreadySaved: return text + " already saved it, so it can't be unsent.";
    case Case::storageDown: return "Halvo's file storage isn't answering. It keeps trying.";
    case Case::notOnServer: return "This file isn't on the server anymore.";
    case Case::rateLimited: return "That's a lot at once. Try again in a minute.";
    case Case::serverError: return "Something went wrong on Halvo's server. It retries by itself.";
    case Case::saveFailed:
      return "Halvo couldn't write " + name + " to Downloads \u203A Halvo Shared. It stays ready to save until " + day(date) + ".";
    case Case::cantRead: return "Halvo couldn't read " + name + " on this Mac, so it wasn't sent.";
    case Case::openFailed:
      // A missing file is tested first, because the advice to show it in Finder further down makes
      // no sense for a file that has moved or was deleted.
      if (gone) return name + " isn't where Halvo saved it anymore. It was moved, renamed or deleted.";
      // This compares the start of the cause text with a fixed phrase, so whoever writes that
      // cause must keep these exact words or the user gets the general sentence instead.
      if (text.starts_with("the quarantine flag was gone and could not be set again"))
        return name + " wasn't opened: macOS could not be set to check it first.";
      return "macOS couldn't open " + name + ". Show it in Finder to pick an app for it.";
    case Case::signedOut: return "You're signed out of Halvo, so Drop can't send or receive.";
    case Case::accountServiceDown:
      return "Halvo can't reach its account service right now. Your files are safe and it retries by itself.";
    case Case::emailUnconfirmed: return "Confirm your email to make links. We sent the link to your inbox.";
    case Case::noName: return "Pick your name first, so friends can find you.";
    case Case::notAHandle:
      return "That isn't a name#tag. It looks like " + std::string(kExampleHandle) +
             ", exactly as their Mac shows it. Or send your invite link.";
    case Case::isYou: return "That's you.";
    case Case::inviteUsed: return "This invite was already used or replaced. Ask for a new one.";
    case Case::deviceConflict: return "This Mac's Drop keys don't match what the server has. Reset Drop on this Mac in Settings.";
  }
  return {};
}

// Picks the one action offered for each kind. Kinds where the user can do nothing useful get a
// plain OK, and those where a link still reaches the person offer that instead.
DropFix DropFailure::fix() const {
  switch (kind) {
    case Case::offline: return DropFix::openWiFiSettings;
    case Case::tooBig: return DropFix::ok;
    case Case::tooOld: return DropFix::sendLinkInstead;
    case Case::endedBeforeSaved: return DropFix::askAgain;
    case Case::diskFull: return DropFix::freeUpSpace;
    case Case::updateRequired: return DropFix::checkForUpdates;
    case Case::capabilityOff: return DropFix::ok;
    case Case::nameRefused: return DropFix::pickAnotherName;
    case Case::notFriends: return DropFix::sendLinkInstead;
    case Case::notInGroup: return DropFix::ok;
    case Case::groupFull: return DropFix::ok;
    case Case::noMacYet: return DropFix::sendLinkInstead;
    case Case::macsUnconfirmed: return DropFix::checkWith;
    case Case::monthUsed: return DropFix::ok;
    case Case::liveFull: return DropFix::ok;
    case Case::capacityPaused: return DropFix::tryAgainLater;
    case Case::uploadRefused: return DropFix::sendAgain;
    case Case::uploadStopped: return DropFix::ok;
    case Case::alreadySaved: return DropFix::ok;
    case Case::storageDown: return DropFix::tryAgain;
    case Case::notOnServer: return DropFix::ok;
    case Case::rateLimited: return DropFix::tryAgain;
    case Case::serverError: return DropFix::tryAgain;
    case Case::saveFailed: return DropFix::tryAgain;
    case Case::cantRead: return DropFix::sendAgain;
    case Case::openFailed: return DropFix::ok;
    case Case::signedOut: return DropFix::signIn;
    case Case::accountServiceDown: return DropFix::tryAgain;
    case Case::emailUnconfirmed: return DropFix::resendEmail;
    case Case::noName: return DropFix::chooseName;
    case Case::notAHandle: return DropFix::copyInviteLink;
    case Case::isYou: return DropFix::ok;
    case Case::inviteUsed: return DropFix::ok;
    case Case::deviceConflict: return DropFix::openSettings;
  }
  return DropFix::ok;
}

// Two kinds name the person on the button, which a fixed title can't do: with Maya they read "Ask
// Maya to send it again" and "Check with Maya".
std::string DropFailure::fixTitle() const {
  if (kind == Case::endedBeforeSaved) return "Ask " + person.name + " to send it again";
  if (kind == Case::macsUnconfirmed) return "Check with " + person.name;
  // The halvo:: prefix is needed: inside the class, a bare title would find the member function,
  // which takes no argument, and hide the free one.
  return std::string(halvo::title(fix()));
}

// Kinds that share a picture are grouped. Unlike the other switches over the kind, this one has a
// default, so a new kind gets the failed glyph without a compiler warning.
DropGlyph DropFailure::glyph() const {
  switch (kind) {
    case Case::offline: return DropGlyph::wifiOff;
    case Case::tooBig: return DropGlyph::cloudUp;
    case Case::tooOld:
    case Case::endedBeforeSaved:
    case Case::updateRequired:
    case Case::noMacYet: return DropGlyph::hourglass;
    case Case::diskFull:
    case Case::saveFailed: return DropGlyph::disk;
    case Case::notFriends:
    case Case::notInGroup:
    case Case::groupFull:
    case Case::notAHandle:
    case Case::isYou: return DropGlyph::people;
    case Case::macsUnconfirmed:
    case Case::deviceConflict: return DropGlyph::shieldCheck;
    case Case::alreadySaved: return DropGlyph::check;
    case Case::signedOut:
    case Case::noName: return DropGlyph::person;
    case Case::emailUnconfirmed:
    case Case::inviteUsed: return DropGlyph::link;
    default: return DropGlyph::failed;
  }
}

// Gives the first half of a log line, what happened; reason() gives the second half. People appear
// here by description() and not by bare name as in the user's texts.
std::string DropFailure::logText() const {
  const std::string name = q(file.name);
  switch (kind) {
    case Case::offline: return name + " to " + q(text) + " is waiting";
    case Case::tooBig: return name + " not sent to " + q(text);
    case Case::tooOld: return q(person.description()) + " can't receive files yet";
    case Case::endedBeforeSaved: return name + " from " + q(person.description()) + " ended before it was saved";
    case Case::diskFull: return "could not save " + name + " from " + q(person.description());
    case Case::updateRequired: return "request refused";
    case Case::capabilityOff: return std::string(toString(capability)) + " unavailable";
    case Case::nameRefused: return "name not set";
    case Case::notFriends: return name + " not sent to " + q(person.description());
    case Case::notInGroup: return name + " not sent to the group";
    case Case::groupFull: return q(person.description()) + " not added";
    case Case::noMacYet: return q(person.description()) + " can't receive files yet";
    case Case::macsUnconfirmed: return name + " to " + q(person.description()) + " not sent";
    // These four kinds read the same here, so only reason() tells them apart in the log.
    case Case::monthUsed:
    case Case::liveFull:
    case Case::capacityPaused:
    case Case::cantRead: return name + " not sent";
    case Case::uploadRefused: return name + (uploadRefusal == UploadRefusal::conflict ? " upload stopped" : " upload refused");
    case Case::uploadStopped: return name + " upload refused";
    case Case::alreadySaved: return name + " not unsent";
    case Case::storageDown: return "chunk " + std::to_string(other) + " of " + name + " waiting";
    case Case::notOnServer: return name + " not found";
    case Case::rateLimited: return text + " refused";
    case Case::serverError: return "server error";
    case Case::saveFailed: return "could not save " + name + " from " + q(person.description());
    case Case::openFailed: return "could not open " + name;
    case Case::signedOut: return "signed out";
    case Case::accountServiceDown: return "account check failed";
    case Case::emailUnconfirmed: return "link not made";
    case Case::noName:
    case Case::notAHandle:
    case Case::isYou: return "request not sent";
    case Case::inviteUsed: return "invite not used";
    case Case::deviceConflict: return "device not registered";
  }
  return {};
}

// Gives the part of the log line in brackets. Sizes, versions and causes that the user's message
// leaves out are kept here. Only endedBeforeSaved uses the zone, for its clock time.
std::string DropFailure::reason(std::string_view zone) const {
  switch (kind) {
    case Case::offline: return "this Mac is offline; it sends when the network is back";
    case Case::tooBig:
      // The file's size comes first and the limit second, from file.bytes and bytes.
      return dropByteCountText(file.bytes) + " is over the " + dropByteCountText(bytes) + " a file without Halvo Cloud";
    case Case::tooOld: return "their Halvo is " + text + "; Drop needs " + detail;
    case Case::endedBeforeSaved: return "kept " + std::to_string(other) + " days, ended " + dropClockText(date, zone);
    case Case::diskFull:
      return "needs " + dropByteCountText(bytes) + ", " + dropByteCountText(other) + " free on " + q(detail);
    case Case::updateRequired: return "this Halvo is " + text + "; the server needs " + detail;
    case Case::capabilityOff: return "switched off on the server for this account";
    // Writes the bare word, so a reserved name logs as "name not set (reserved)".
    case Case::nameRefused: return std::string(toString(nameRefusal));
    case Case::notFriends: return "not friends on the server";
    case Case::notInGroup: return "not a member";
    case Case::groupFull: return "the group has " + std::to_string(kGroupMostPeople) + " people";
    case Case::noMacYet: return "no Mac has turned on Drop";
    case Case::macsUnconfirmed: return "their device list version " + std::to_string(other) + " did not verify";
    case Case::monthUsed: return "month allowance used: " + dropByteCountText(bytes) + " of " + dropByteCountText(other);
    case Case::liveFull: return "live space used: " + dropByteCountText(bytes) + " of " + dropByteCountText(other);
    case Case::capacityPaused: return "the server paused new uploads for today";
    case Case::uploadRefused:
      switch (uploadRefusal) {
        case UploadRefusal::wrongShape: return "chunk " + std::to_string(other) + " is the wrong size or position";
        case UploadRefusal::conflict: return "chunk " + std::to_string(other) + " was already stored with other bytes";
        // from() never makes a failure with this reason: it gives none for a checksum_mismatch
        // reply. The three tries are therefore for the caller to count before it reports this.
        case UploadRefusal::checksum: return "chunk " + std::to_string(other) + "'s checksum did not match 3 times";
      }
      return {};
    case Case::uploadStopped: return "the drop is " + text;
    case Case::alreadySaved: return "every recipient already saved it";
    case Case::storageDown: return "storage did not answer";
    case Case::notOnServer: return "removed, expired or never there";
    case Case::rateLimited: return "rate limit, retry in " + std::to_string(other) + " s";
    case Case::serverError: return text;
    // The cause is passed through word for word, so an empty cause leaves empty brackets in the
    // log line.
    case Case::saveFailed:
    case Case::cantRead:
    case Case::openFailed: return text;
    case Case::signedOut: return "the server did not accept the session";
    case Case::accountServiceDown: return "the account service did not answer";
    case Case::emailUnconfirmed: return "the account's email is not confirmed";
    case Case::noName: return "no name chosen yet";
    case Case::notAHandle: return "not a name#tag";
    case Case::isYou: return "it was this account's own name#tag";
    case Case::inviteUsed: return "used, replaced or unknown";
    case Case::deviceConflict: return "its id is already registered with other keys";
  }
  return {};
}

// A rateLimited failure with text "invite" and other 60 gives "Halvo Drop: invite refused (rate
// limit, retry in 60 s)".
std::string DropFailure::logLine(std::string_view zone) const {
  return "Halvo Drop: " + logText() + " (" + reason(zone) + ")";
}

void DropFailure::log(std::string_view zone) const { platform::Log::line(logLine(zone)); }

// Sorts a call's outcome. Only a refusal carries a server code and goes on to the other from();
// the remaining failures become offline or serverError. None comes back for an ok reply, and also
// for the codes the other from() leaves to its caller.
std::optional<DropFailure> DropFailure::from(const DropCallFailure& call, const DropFailureContext& context) {
  switch (call.kind) {
    case DropReply::Case::refused: return from(call.server, context);
    case DropReply::Case::noAnswer:
      // No answer counts as offline only if the call itself says so. Otherwise the network worked
      // and the silence is put down to the server.
      if (call.offline) return offline(context.file, context.to);
      return serverError(context.route + " no answer");
    case DropReply::Case::bad:
    case DropReply::Case::rejected:
      // The status and cause go into the log reason, as in "<route> HTTP 502 <cause>", while the
      // user sees the general server sentence.
      return serverError(context.route + " HTTP " + std::to_string(call.status) + " " + call.why);
    case DropReply::Case::ok: break;
  }
  return std::nullopt;
}

// Maps a server code to a failure. Values the server sent are mostly preferred, and the context
// fills in what the reply leaves out. No result means that the code has no text for the user here,
// so the caller must handle it.
std::optional<DropFailure> DropFailure::from(const DropServerError& server, const DropFailureContext& context) {
  const DropErrorFields& fields = server.fields;
  // Finds whom the failure is about: the person the caller knows, else the name in the reply, else
  // the context's recipient with tag 0.
  auto person = [&]() -> DropHandle {
    if (context.who) return *context.who;
    if (fields.name) {
      std::int64_t tag = 0;
      if (fields.tag) {
        const std::string& t = fields.tag->text;
        auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), tag);
        // The whole text must be a number. "4821" gives 4821, but "48x" stops at the x with 48
        // already stored, so the tag is set back to 0 instead of naming someone else.
        if (error != std::errc() || end != t.data() + t.size()) tag = 0;
      }
      return {*fields.name, tag};
    }
    return {context.to, 0};
  };
  auto upload = [&](UploadRefusal reason) {
    // The server's chunk index wins over the one the caller was sending.
    return uploadRefused(context.file, fields.index.value_or(context.chunk), reason);
  };
  auto rate = [&] { return rateLimited(context.what, fields.retryAfter.value_or(kRetryAfterSecondsWhenUntold)); };
  // Joins the route, the raw code and, if there is one, the detail, so that a malformed request
  // can be traced from the log.
  auto routed = [&] {
    std::string route = context.route + " " + server.rawCode;
    if (fields.detail) route += " " + *fields.detail;
    return serverError(route);
  };
  auto code = dropServerCodeFromRaw(server.rawCode);
  // A code this build doesn't know still gives a failure, and its raw text is kept for the log.
  if (!code) return serverError(context.route + " " + server.rawCode);
  using C = DropServerCode;
  switch (*code) {
    // The fallback is worded to fit the log reason: "the server needs a newer version".
    case C::update_required: return updateRequired(context.version, fields.minimum.value_or("a newer version"));
    case C::unauthorized: return of(Case::signedOut);
    case C::auth_unavailable: return of(Case::accountServiceDown);
    case C::email_unverified: return of(Case::emailUnconfirmed);
    case C::capability_off:
      // A capability that the lookup doesn't recognise is reported as friends, whose texts speak
      // of Drop as a whole.
      return capabilityOff(dropCapabilityFromString(fields.capability.value_or("")).value_or(DropCapability::friends));
    // Gives no failure, as do devices_changed, device_list_stale, drop_id_reused,
    // checksum_mismatch, chunks_missing and storage_unavailable below. Callers must not take an
    // empty result for success.
    case C::device_unknown: return std::nullopt;
    case C::no_profile: return of(Case::noName);
    case C::name_invalid: {
      std::string word = fields.detail.value_or("");
      NameRefusal refusal = word == "reserved" ? NameRefusal::reserved : word == "full" ? NameRefusal::full : NameRefusal::shape;
      return nameRefused(refusal);
    }
    case C::tag_invalid: return of(Case::notAHandle);
    case C::invite_invalid: return of(Case::inviteUsed);
    case C::not_friends:
    // Being blocked gives the same failure as not being friends, so neither the user's text nor
    // the log tells the two apart.
    case C::blocked: return notFriends(context.file, person());
    case C::not_member: return notInGroup(context.file);
    case C::group_full: return groupFull(person());
    case C::recipient_outdated:
      // The version and the need fall back separately: a reply without a version says "an older
      // version", and one without a need uses the minimum version from the context's limits.
      return tooOld(person(), fields.version ? fields.version->text : "an older version",
                    fields.needs.value_or(context.limits.minimumVersion));
    case C::recipient_no_devices: return noMacYet(person());
    case C::devices_changed:
    case C::device_list_stale: return std::nullopt;
    case C::device_conflict: return of(Case::deviceConflict);
    case C::too_large:
      // Detail "body" means that the request was too large and not the file, so a file size
      // message would mislead. A reply without detail compares unequal and goes on to tooBig.
      if (fields.detail == "body") return serverError(context.route);
      return tooBig(context.file, context.to, fields.max.value_or(context.limits.bytesPerFile));
    case C::quota_month: {
      // The reset time comes from the reply, else from the known limits, else it is now, in which
      // case the message names today as the day sending comes back.
      DropDate resets = fields.resetsAt ? fromMilliseconds(*fields.resetsAt)
                                        : context.limits.monthResetsAt.value_or(context.now);
      return monthUsed(context.file, fields.used.value_or(context.limits.monthBytesUsed),
                       fields.max.value_or(context.limits.monthBytesMax), resets);
    }
    // Unlike the monthly quota, nothing in the context stands in here, so a figure missing from
    // the reply is shown as zero.
    case C::quota_live: return liveFull(context.file, fields.used.value_or(0), fields.max.value_or(0));
    case C::capacity_paused: return capacityPaused(context.file);
    case C::drop_id_reused: return std::nullopt;
    case C::chunk_size:
    case C::chunk_index: return upload(UploadRefusal::wrongShape);
    case C::checksum_mismatch: return std::nullopt;
    case C::chunk_conflict: return upload(UploadRefusal::conflict);
    case C::chunks_missing: return std::nullopt;
    case C::drop_state: return uploadStopped(context.file, fields.state.value_or("stopped"));
    // Prefers the known person's name, without the tag, because it opens the sentence the user
    // reads.
    case C::already_saved: return alreadySaved(context.file, context.who ? context.who->name : context.to);
    case C::storage_unavailable: return std::nullopt;
    case C::not_found: return notOnServer(context.file);
    case C::gone:
      // The number of days comes from the context's limits and not from the reply. The end time is
      // the server's if it sent one, else the date until which the file was to be kept.
      return endedBeforeSaved(context.file, person(), context.limits.keptDays,
                              fields.endedAt ? fromMilliseconds(*fields.endedAt) : context.keptUntil);
    // A busy link is treated as a rate limit, with the same wait of 60 seconds if the reply names
    // none.
    case C::link_busy:
    case C::rate_limited: return rate();
    // These codes are about the request and not about something the user did, so the detail goes
    // to the log and the user sees the server sentence.
    case C::op_missing:
    case C::op_reused:
    case C::invalid:
    case C::method_not_allowed: return routed();
    case C::server_error: return serverError(context.route);
    case C::self: return of(Case::isYou);
  }
  // Reached only if the code is a value that the switch does not list; the raw text is kept, as
  // for an unknown code.
  return serverError(context.route + " " + server.rawCode);
}

}  // namespace halvo
