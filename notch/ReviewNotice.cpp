/*
 * Draws the review card from a model that is made once and kept across redraws; each change the
 * model reports raises a counter, which brings the next draw. Edits, star picks and button presses
 * go back into the model, and its state selects between the form and the thank-you lines. The
 * stars and the words field keep no answer of their own: they show what they are handed and report
 * changes through a callback or binding. Without a model the card yields the gone notice instead.
 */
#include "notch/ReviewNotice.hpp"

#include "kit/FocusIn.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/NoticeCard.hpp"
#include "platform/Task.hpp"
#include "quorvokit/QuorvoReviewCardModel.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

using Model = QuorvoReviewCardModel;

// Typed words and placeholder share this type, so they line up, and the editor's three-line
// minimum is measured from it.
HalvoType wordsType() {
  HalvoType t;
  t.size = 14;
  t.weight = HalvoType::Weight::medium;
  t.lineHeight = 1.0;
  return t;
}

// The card's model for as long as the card stays, and a count that moves with each of its
// changes so the card draws afresh.
struct Held {
  // The subscription is stored beside the model so that both last as long as the card's kept
  // object.
  std::shared_ptr<Model> model;
  platform::Subscription follow;
};

// The send outlives nothing: it holds the model until it is over.
platform::Task<void> sendHolding(std::shared_ptr<Model> model) { co_await model->send(); }

// Replaces the press feel of the standard notice button, so the card's buttons all respond alike.
HalvoButton reviewButton(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b = noticeButton(std::move(title), kind, HalvoButton::Size::regular, false, std::move(action));
  b.press = PressFeel{0.94, {0.24, 0.62}, {0.24, 0.62}};
  return b;
}

// Serves as both the tooltip and the accessibility label of a star.
std::string starsLabel(int n) { return n == 1 ? std::string("1 star") : std::to_string(n) + " stars"; }

}  // namespace

// With a rating of 3, stars 1 to 3 are yellow, semibold and full size, while 4 and 5 are dim,
// regular and scaled to 0.9; a rating of 0 leaves all five dim. The 18-point glyph sits in a
// 24-point frame whose whole rectangle is the content shape, so the target is larger than the
// drawing.
View ReviewStars::body(Ctx&) const {
  std::vector<View> stars;
  for (int n = 1; n <= 5; ++n) {
    const bool picked = rating >= n;
    const View label = glyphs::view(Glyph::star, 12.6, picked ? Font::semibold : Font::regular, 18)
                           .frame(18, 18)
                           .foregroundColor(picked ? Palette::yellow : Palette::inkTertiary)
                           .accessibilityHidden(true)
                           .scaleEffect(picked ? 1.0 : 0.9)
                           .frame(24, 24)
                           .contentShape(Shape::rect());
    // The handler keeps its own copy of the callback, as it can run after this view value is gone;
    // an empty callback makes a click do nothing.
    auto choose = pick;
    stars.push_back(Button(label, [choose, n] {
                      if (choose) choose(n);
                    })
                        .buttonStyle(PressStyle{0.94})
                        .help(starsLabel(n))
                        .accessibilityLabel(starsLabel(n)));
  }
  // The spring is tied to the rating, so a redraw for typed text does not set the stars moving.
  const Animation spring = reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56);
  return HStack(VAlign::center, 2, std::move(stars)).animation(spring, rating);
}

// The text lives behind the binding; what the field keeps between draws is the scroll position's
// proxy and a mark of the text it last scrolled for.
View ReviewWordsField::body(Ctx& ctx) const {
  TextFieldOptions options;
  options.caretColor = Palette::ink;
  const HalvoType t = wordsType();
  // Three lines stand in the box; past them the words scroll inside it, and each edit
  // brings the caret back into sight.
  auto scroll = ctx.state<std::shared_ptr<ScrollProxy>>("wordsScroll", std::make_shared<ScrollProxy>());
  const auto proxy = scroll.get();
  // The editor stands at least three lines high, so a click anywhere in the box lands on it.
  const View editor = ScrollView(halvoType(TextEditor(text, nullptr, options), t)
                                     .foregroundColor(Palette::ink)
                                     .frame(FrameSpec()
                                                .maxWidth(INFINITY)
                                                .minHeight(3 * t.measuredLineHeight())
                                                .alignment(Alignment::topLeading())),
                                 Axis::vertical, proxy);
  // The mark sits behind a shared pointer, so writing it changes no view state and asks for no new
  // draw.
  const auto scrolledFor = ctx.state<std::shared_ptr<std::size_t>>("wordsScrolledFor", std::make_shared<std::size_t>()).get();
  // Comparing hashes limits the scroll to edits: a redraw with the same words, such as after a
  // star pick, leaves the reader's scroll position alone. The scroll is posted instead of being
  // done while the body is still being built.
  if (const std::size_t edit = std::hash<std::string>{}(text.get()); edit != *scrolledFor)
    ctx.post([proxy, scrolledFor, edit] {
      *scrolledFor = edit;
      proxy->scrollIntoView(editorCaretId());
    });
  HalvoType faint = t;
  faint.ink = Palette::inkTertiary;
  // The placeholder sits where typed text starts, at the top-leading corner, in the dim ink.
  // Always an overlay (empty when not showing), so the editor keeps its identity and focus.
  View hint;
  // Clicks pass through the hint to the editor, and it is hidden from accessibility because the
  // whole field already carries the same words as its label.
  if (text.get().empty()) hint = halvoType(Text(placeholder), faint).allowsHitTesting(false).accessibilityHidden(true);
  return systemSelection(editor.overlay(hint, Alignment::topLeading()))
      .padding(EdgeInsets{10, 13, 10, 13})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .background(Shape::roundedRect(12).fill(Palette::hairline))
      .accessibilityLabel(placeholder);
}

// The model comes from the notice seams and decides which of two layouts is built. Missing seams,
// a missing factory or a factory that returns none all end in the gone notice.
View ReviewNotice::body(Ctx& ctx) const {
  const auto& seams = ctx.env(noticeSeams);
  if (!seams || !seams->reviewModel) return View(NoticeGone{});
  // Declared before the kept object, because the change handler made with that object captures it.
  auto revision = ctx.state<int>("revision", 0);
  auto held = ctx.object<Held>("model", [&] {
    auto h = std::make_shared<Held>();
    // Runs when the kept object is first made, not on each draw, so a draft survives redraws.
    h->model = seams->reviewModel();
    if (h->model) h->follow = h->model->changed().connect([revision] { revision.set(revision.get() + 1); });
    return h;
  });
  (void)revision.get();
  const std::shared_ptr<Model> model = held->model;
  if (!model) return View(NoticeGone{});
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool reduceMotion = ctx.env(ui::env::reduceMotion);
  auto panel = vm;
  auto close = [panel] {
    if (panel) panel->setReviewCard(false);
  };
  const auto& state = model->state();
  const bool sending = state.kind == Model::State::Kind::sending;
  std::vector<View> lines;
  // Once sent, the form is dropped entirely and the one button left closes the card.
  if (state.kind == Model::State::Kind::sent) {
    HalvoButton done = reviewButton("Done", HalvoButton::Kind::primary(), close);
    lines = {focusIn(noticeWords("Thank you", noticeTitleType()), 1, change),
             focusIn(noticeWords(std::string(Model::thanks()), noticeBodyType()), 2, change).padding(EdgeInsets{6, 0, 0, 0}),
             focusIn(HStack(VAlign::center, std::nullopt, {Spacer(0), View(done)}), 3, change).padding(EdgeInsets{18, 0, 0, 0})};
  } else {
    // The model takes name and words together, so each binding passes the other half as it stands
    // in the draft at that moment; typing a name therefore never overwrites the words.
    auto nameBinding = Binding<std::string>([model] { return model->draft().name; },
                                            [model](std::string v) { model->edit(std::move(v), model->draft().body); });
    auto bodyBinding = Binding<std::string>([model] { return model->draft().body; },
                                            [model](std::string v) { model->edit(model->draft().name, std::move(v)); });
    HalvoTextField name;
    name.placeholder = "Name shown on the site";
    name.text = nameBinding;
    std::optional<std::string> problemLine;
    // A problem with the draft takes precedence over the message of a failed send, so one line at
    // most is shown.
    if (model->problem()) problemLine = std::string(QuorvoReview::message(*model->problem()));
    else if (state.kind == Model::State::Kind::failed) problemLine = state.message;
    std::string help = "It goes on ";
    help += model->site().name;
    help += " once we have read it";
    platform::Executor* on = seams->main;
    // The handler captures the model and the executor, not the view, so a send under way keeps its
    // model even if the card closes. Without an executor the press does nothing.
    HalvoButton send = reviewButton(sending ? "Sending\u2026" : "Send review", HalvoButton::Kind::primary(), [model, on] {
      if (on) platform::spawn(*on, sendHolding(model));
    });
    send.isBusy = sending;
    // Both refusals tell the model first and close the card afterwards, and neither waits for a
    // send.
    HalvoButton later = reviewButton("Later", HalvoButton::Kind::secondary(), [model, close] {
      model->later();
      close();
    });
    HalvoButton never = reviewButton("No thanks", HalvoButton::Kind::secondary(), [model, close] {
      model->never();
      close();
    });
    HalvoType problem = noticeNoteType();
    problem.ink = Palette::red;
    // The numbers 1 to 5 passed to the focus effect follow the rows from title to footer.
    lines = {focusIn(noticeWords(model->title(), noticeTitleType()), 1, change),
             focusIn(noticeWords(model->lead(), noticeBodyType()), 2, change).padding(EdgeInsets{6, 0, 0, 0}),
             focusIn(HStack(VAlign::center, 14,
                            {View(ReviewStars{model->draft().rating, [model](int n) { model->pick(n); }, reduceMotion}),
                             View(name).frame(220, std::nullopt), Spacer(0)}),
                     3, change)
                 .padding(EdgeInsets{14, 0, 0, 0}),
             focusIn(View(ReviewWordsField{"What it does for you, and what it does not.", bodyBinding}).frame(std::nullopt, 64), 4,
                     change)
                 .padding(EdgeInsets{10, 0, 0, 0})};
    // The problem keeps its place while absent: the footer after it keeps its identity, and
    // does not enter again from nothing when a problem shows.
    lines.push_back(problemLine && !sending ? noticeWords(*problemLine, problem).padding(EdgeInsets{8, 0, 0, 0}) : EmptyView());
    // The buttons keep their natural widths, so the note takes the remaining room and grows in
    // height when it wraps.
    lines.push_back(
        focusIn(HStack(VAlign::center, 8,
                       {halvoType(Text("Your first name goes on the site with the words. Your email never does."),
                                  noticeNoteType())
                            .fixedSize(false, true)
                            // Before the spacer: an equal share with it would wrap the note word by word.
                            .layoutPriority(1),
                        Spacer(8), View(never).help("Never ask again").fixedSize(),
                        View(later).help("Ask again in a week").fixedSize(), View(send).help(help).fixedSize()}),
                5, change)
            .padding(EdgeInsets{18, 0, 0, 0}));
  }
  return VStack(HAlign::leading, 0.0,
                {View(NoticeBand{Glyph::star, "Review", kNoticeSecondaryInk}),
                 noticeBody(VStack(HAlign::leading, 0.0, std::move(lines)))})
      .onAppear([panel] {
        // The card has text to type, so it asks its panel for key status on appearing; a panel
        // without that handler is left as it is.
        if (panel && panel->requestKey) panel->requestKey();
      });
}

}  // namespace halvo
