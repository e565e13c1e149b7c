/*
 * Draws a one-question card and carries its answer out through the notice seams. The phase held in
 * view state picks the content: the chips, the chips with a text field after "other", or the
 * thanks. Chips and the Send button both go through reply, whose delivery result chooses the
 * second line of the thanks, while "Not now" replies with nothing and closes at once. The card
 * closes by setting howFoundCard.shown to false on the panel. It takes the panel's surface keys on
 * appearing and gives them back on disappearing, under one owner token.
 */
#include "notch/HowFoundNotice.hpp"

#include "kit/FocusIn.hpp"
#include "kit/controls/TextFields.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/NoticeCard.hpp"
#include "notch/TourCards.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
using Phase = HowFoundNotice::Phase;
using Delivery = HowFoundGate::Delivery;
}  // namespace

// When the cut gives no value the words are kept whole.
std::string howFoundWordsCut(const std::string& words) {
  return platform::cutAfterCharacters(words, HowFoundNotice::wordsLimit).value_or(words);
}

// An empty result means there is nothing to explain, and the card then leaves out the second line
// altogether. Only the two held deliveries tell the user that the answer is still waiting on this
// Mac.
std::string howFoundThanksLine(Delivery delivery) {
  switch (delivery) {
    case Delivery::heldSignedOut: return "You are signed out, so your answer waits on this Mac until you sign in again.";
    case Delivery::heldOtherAccount:
      return "Another account is signed in now, so your answer waits on this Mac for the one you used when Halvo asked.";
    case Delivery::sending:
    case Delivery::notKept: return {};
  }
  return {};
}

View HowFoundNotice::body(Ctx& ctx) const {
  auto phase = ctx.state<Phase>("phase", Phase{});
  auto words = ctx.state<std::string>("words", std::string());
  auto typing = ctx.state<bool>("typing", false);
  // Kept in state so that a redraw does not make a new token: the release in onDisappear must name
  // the same owner that took the keys.
  auto owner = ctx.state<NotchViewModel::SurfaceKeysOwner>("keysOwner", freshKeysOwner("how-found card"));
  const auto change = ctx.env(kitenv::surfaceChange);
  const auto seams = ctx.env(noticeSeams);
  auto panel = vm;
  // Held by the panel's key handler, so it must not hold the panel: a host torn down with
  // the card on screen runs no onDisappear, and the two would keep each other.
  auto close = [weakPanel = std::weak_ptr<NotchViewModel>(vm)] {
    if (auto p = weakPanel.lock()) p->howFoundCard.shown.set(false);
  };
  // With no seams or no handler the answer counts as notKept, and the card still moves on to its
  // thanks.
  auto reply = [seams](const HowFoundGate::Reply& r) {
    return seams && seams->answerHowFound ? seams->answerHowFound(r) : Delivery::notKept;
  };
  auto thank = [phase, typing](Delivery d) {
    typing.set(false);
    phase.set(Phase{Phase::Kind::thanks, d});
  };
  // Shared by the field's submit and the Send button. The phase check lets one answer through: the
  // first call moves the card to thanks, so a second one returns before it replies. The words go
  // out as they stand, even when empty.
  auto send = [phase, words, reply, thank] {
    if (phase.get().kind != Phase::Kind::other) return;
    thank(reply({std::string("other"), words.get()}));
  };

  View content;
  if (phase.get().kind == Phase::Kind::thanks) {
    std::vector<View> lines{focusIn(noticeWords("Thanks, that helps.", noticeTitleType()), 1, change)};
    if (auto line = howFoundThanksLine(phase.get().delivery); !line.empty())
      lines.push_back(focusIn(noticeWords(line, noticeBodyType()), 2, change).padding(EdgeInsets{6, 0, 0, 0}));
    lines.push_back(focusIn(HStack(VAlign::center, std::nullopt,
                                   {Spacer(0), View(noticeButton("Done", HalvoButton::Kind::primary(),
                                                                 HalvoButton::Size::regular, true, close))}),
                            5, change)
                        .padding(EdgeInsets{18, 0, 0, 0}));
    content = VStack(HAlign::leading, 0.0, std::move(lines));
  } else {
    const bool other = phase.get().kind == Phase::Kind::other;
    std::vector<View> chips;
    for (const auto& [k, label] : HowFoundGate::answers()) {
      // The chip's action runs after this loop has ended, so it captures its own copy of the key.
      const std::string answerKey = k;
      HalvoButton chip = noticeButton(label, HalvoButton::Kind::secondary(), HalvoButton::Size::small, false,
                                      [answerKey, phase, reply, thank] {
                                        if (answerKey == "other") {
                                          // Nothing is sent yet; this only opens the text field.
                                          // The delivery given here is a filler, as it is read
                                          // only in the thanks phase.
                                          phase.set(Phase{Phase::Kind::other, Delivery::sending});
                                          return;
                                        }
                                        thank(reply({answerKey, std::nullopt}));
                                      });
      // The other chips stay usable while the field is open, and choosing one sends its key
      // without the typed words.
      chip.isChosen = other && answerKey == "other";
      chips.push_back(View(chip));
    }
    std::vector<View> lines{
        focusIn(noticeWords("How did you find Halvo?", noticeTitleType()), 1, change),
        focusIn(noticeWords("It tells us what is working. We will only ask once.", noticeBodyType()), 2, change)
            .padding(EdgeInsets{6, 0, 0, 0}),
        focusIn(Layout(TourChipFlow{8, 8}, std::move(chips)), 3, change).padding(EdgeInsets{14, 0, 0, 0})};
    if (other) {
      HalvoTextField field;
      field.placeholder = "Where was it?";
      // Each edit is cut before it is stored, so the words sent are already within the limit and
      // send needs no check of its own.
      field.text = Binding<std::string>([words] { return words.get(); },
                                        [words](std::string v) { words.set(howFoundWordsCut(v)); });
      field.onSubmit = send;
      field.focus = typing.binding();
      lines.push_back(
          focusIn(HStack(VAlign::center, 8,
                         {View(field),
                          View(noticeButton("Send", HalvoButton::Kind::primary(), HalvoButton::Size::regular, false, send))
                              .fixedSize()}),
                  4, change)
              .padding(EdgeInsets{10, 0, 0, 0})
              .onAppear([panel, typing] {
                // The panel is asked for key status before the field takes focus, because typed
                // text goes to the key window.
                if (panel && panel->requestKey) panel->requestKey();
                typing.set(true);
              }));
    }
    HalvoButton notNow = noticeButton("Not now", HalvoButton::Kind::secondary(), HalvoButton::Size::regular, false,
                                      [reply, close] {
                                        (void)reply({std::nullopt, std::nullopt});
                                        close();
                                      });
    lines.push_back(focusIn(HStack(VAlign::center, 8,
                                   {halvoType(Text("Saved with your Halvo account. Nothing else is sent."), noticeNoteType())
                                        .fixedSize(false, true)
                                        .layoutPriority(1),
                                    Spacer(8), View(notNow).help("Put this away. Halvo will not ask again.").fixedSize()}),
                            5, change)
                        .padding(EdgeInsets{18, 0, 0, 0}));
    content = VStack(HAlign::leading, 0.0, std::move(lines));
  }
  return VStack(HAlign::leading, 0.0, {View(NoticeBand{Glyph::chat, "One question", kNoticeSecondaryInk}), noticeBody(content)})
      .onAppear([seams, panel, owner, phase, close] {
        if (seams && seams->howFoundShown) seams->howFoundShown();
        // The handler reads the phase when a key arrives, not when the card appeared. Before the
        // thanks it returns false and leaves the card open, so a key cannot discard an unanswered
        // question; during the thanks it closes the card and returns true.
        takeNoticeKeys(panel, owner.get(), [phase, close] {
          if (phase.get().kind != Phase::Kind::thanks) return false;
          close();
          return true;
        });
      })
      .onDisappear([panel, owner] {
        if (panel) panel->releaseSurfaceKeys(owner.get());
      });
}

}  // namespace halvo
