/*
 * Draws a seat for asking a question, watching its answer and settling the first waiting approval.
 * Each draw reads the session, approvals and agent sessions into a few facts; parts() says what
 * may be shown for them and layout() how it is arranged. Local builders then make the views, and
 * the switch on the shape joins them. Sending raises a flag that the handler at the end reads when
 * the run stops, to open the tab with the session's proposed actions. parts() and layout() test
 * the size separately and have to agree.
 */
#include "tiles/music/QuickAITile.hpp"

#include <mutex>
#include <set>
#include <utility>

#include "features/agents/AgentSessionsReading.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "tiles/AgentsTile.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using Part = ZeruziTileFace::Part;
using Weight = TileKit::Weight;

namespace {

const Color kAmber{0.9608, 0.6902, 0.2549, 1};
const Color kOnAmber{0.1020, 0.0706, 0.0, 1};
const Color kRed{0.9098, 0.3255, 0.2902, 1};
const std::vector<std::string> kUp{"M12 19V5", "M5 12l7-7 7 7"};

bool has(const std::vector<Part>& parts, Part p) { return std::find(parts.begin(), parts.end(), p) != parts.end(); }

Animation quickAITileSmall(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }
// The motion used for switching tabs. With reduced motion the curve gives way to a short linear
// one.
Animation turn(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.32); }

// Text over several lines, cut after `lines`.
View lines(const std::string& text, double size, Color ink, int count, bool mono) {
  HalvoType t = textStyle(size, HalvoType::Weight::regular, 1.0, 0, PaletteColor(ink));
  if (mono) t.face = HalvoType::Face::mono;
  return styledText(text, t).lineLimit(count);
}

// A question takes a choice of options, so it gets a button that opens it instead of a yes or no.
// Anything else gets Deny and Allow, `none` included, so callers check that something is pending
// first.
std::vector<Part> actions(ZeruziTileFace::Pending p) {
  if (p == ZeruziTileFace::Pending::question) return {Part::answer};
  return {Part::deny, Part::allow};
}

// The smallest face has room for the request and one button. A permission therefore shows Allow
// without Deny here, while the larger faces show both.
std::vector<Part> unitParts(const ZeruziTileFace::Facts& f) {
  if (f.pending == ZeruziTileFace::Pending::none) return {f.zeruziMissing ? Part::engineHint : Part::field};
  return {Part::command, f.pending == ZeruziTileFace::Pending::question ? Part::answer : Part::allow};
}

void append(std::vector<Part>& to, const std::vector<Part>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

namespace ZeruziTileFace {

// Sizes outside the named shapes, such as 1x2, 3x1 or 4x2, end as unit. parts() falls back to the
// unit parts for the same sizes, and the two have to stay in step or the drawn shape would look
// for parts it was not given.
Layout layout(int w, int h) {
  if (w <= 1 && h < 2) return Layout::unit;
  if (w == 2 && h <= 1) return Layout::band;
  if (w == 2 && h >= 2) return Layout::square;
  if (w >= 4 && h <= 1) return Layout::wide;
  return Layout::unit;
}

// The tile's body asks whether a part is present and ignores the order of the list. For example, a
// 2x1 seat with nothing pending, a finished answer and the engine present gives the field and the
// last answer; once a new run starts, the status replaces that answer.
std::vector<Part> parts(int w, int h, const Facts& f) {
  const bool pending = f.pending != Pending::none;
  std::vector<Part> out;
  const bool unit = w <= 1 && h < 2;
  if (unit) return unitParts(f);
  if (w == 2 && h <= 1) {
    if (pending) {
      out = {Part::command, Part::path};
      append(out, actions(f.pending));
    } else {
      out = {Part::field};
      // A missing engine comes first, since neither an old answer nor a status tells the user what
      // to do about it.
      out.push_back(f.zeruziMissing ? Part::engineHint : f.hasAnswer && !f.running ? Part::lastAnswer : Part::status);
    }
    return out;
  }
  if (w == 2 && h >= 2) {
    if (pending) {
      out = {Part::transcript, Part::command, Part::path, Part::field};
      append(out, actions(f.pending));
    } else {
      out = {Part::transcript};
      if (f.zeruziMissing) out.push_back(Part::engineHint);
      out.push_back(Part::field);
    }
    return out;
  }
  if (w >= 4 && h <= 1) {
    if (pending) {
      out = {Part::command, Part::path, Part::sessions};
      append(out, actions(f.pending));
    } else {
      out = {Part::field, Part::sessions, f.zeruziMissing ? Part::engineHint : Part::status};
    }
    return out;
  }
  // Said once per size for the whole process: the rule runs on every draw.
  static std::mutex said;
  // The mutex covers the set alone. insert reports true just the first time a size is seen, and
  // the line is logged after the lock is released.
  static std::set<std::pair<int, int>> sizes;
  bool first = false;
  {
    std::lock_guard lock(said);
    first = sizes.insert({w, h}).second;
  }
  if (first)
    platform::Log::line("Halvo: the Zeruzi tile has no face for " + std::to_string(w) + "x" + std::to_string(h) + "; drawing 1x1");
  // The same face layout() picks for these sizes, so an unplanned seat still works as a 1x1.
  return unitParts(f);
}

// A run hides the last question. When idle the question is trimmed first, so one made of spaces
// reads "Idle", and " hi " reads "Idle · last: hi".
std::string statusLine(bool running, const std::string& lastQuestion) {
  if (running) return "Running";
  const std::string q(platform::trimmed(lastQuestion));
  return q.empty() ? "Idle" : "Idle \u00b7 last: " + q;
}

}  // namespace ZeruziTileFace

// The two readers own a share of the monitor and keep it alive as long as this value or a copy
// exists. `decide` holds it weakly and does nothing once it is gone. The monitor must not be null,
// since the readers dereference it unchecked.
QuickAIAgents QuickAIAgents::of(const std::shared_ptr<AgentMonitor>& monitor) {
  std::weak_ptr<AgentMonitor> weak = monitor;
  QuickAIAgents a;
  a.pending = [monitor] {
    (void)monitor->revision();
    return monitor->pending();
  };
  a.sessions = [monitor] { return monitor->sessions(); };
  a.decide = [weak](const std::string& id, bool allow) {
    if (auto m = weak.lock()) m->decide(id, allow);
  };
  return a;
}

View QuickAITile::body(Ctx& ctx) const {
  auto s = session;
  if (!s) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  // Both values are kept in the view's state and not in the tile, so typed text and the sent flag
  // carry over from one draw to the next.
  auto draft = ctx.state<std::string>("draft", "");
  auto sentFromRack = ctx.state("sentFromRack", false);
  // The callbacks may be unset. The tile then works with empty lists and no approvals.
  const std::vector<PendingApproval> pendingList = agents.pending ? agents.pending() : std::vector<PendingApproval>{};
  const std::vector<AgentSession> sessionList = agents.sessions ? agents.sessions() : std::vector<AgentSession>{};
  // Just the front approval is drawn and can be decided here. The others appear as a count given
  // to the headline: with 3 waiting it is passed 2.
  const std::optional<PendingApproval> pending =
      pendingList.empty() ? std::nullopt : std::optional<PendingApproval>(pendingList.front());

  ZeruziTileFace::Facts facts;
  if (pending) facts.pending = pending->isQuestion() ? ZeruziTileFace::Pending::question : ZeruziTileFace::Pending::permission;
  const bool running = s->running.get();
  const std::string answer = s->answer.get();
  const auto errorText = s->errorText.get();
  const std::string lastQuestion = s->lastQuestion.get();
  facts.running = running;
  // An answer of nothing but white space does not count, or the band would show an empty line in
  // place of the status.
  facts.hasAnswer = !platform::isBlank(answer);
  // Missing means known to be absent. While availability has not been read yet, or without a
  // store, the field stays and no install hint appears.
  facts.zeruziMissing = copilot && copilot->zeruziAvailable.get() == std::optional<bool>(false);
  const auto parts = ZeruziTileFace::parts(size.w, size.h, facts);
  const auto shape = ZeruziTileFace::layout(size.w, size.h);

  std::weak_ptr<ZeruziSession> weakSession = s;
  // Shared by the button and the field's submit. The submit does not pass through the button's
  // disabled state, so the checks for blank text and a running question are made here again. The
  // flag is raised before ask(), so it is already set when the change in `running` is handled.
  // `text` is a copy, so clearing the draft does not touch it.
  auto send = [draft, sentFromRack, weakSession] {
    auto live = weakSession.lock();
    const std::string text(platform::trimmed(draft.get()));
    if (!live || text.empty() || live->running.peek()) return;
    sentFromRack.set(true);
    live->ask(text, false);
    draft.set("");
  };
  const bool sendable = !platform::isBlank(draft.get()) && !running;

  // While a question runs, a spinner of the same 24 by 24 size takes the button's place, so the
  // text field does not change width. The short placeholder is for the 1x1 seat, where the long
  // one would not fit.
  auto field = [&] {
    const std::string placeholder = size.w <= 1 && size.h <= 1 ? "Ask Zeruzi\u2026" : "Ask Zeruzi, or say what to add\u2026";
    Binding<std::string> text{[draft] { return draft.get(); }, [draft](std::string v) { draft.set(std::move(v)); }};
    View control = running ? View(BusySpinner{PaletteColor(TileKit::secondary), 12}).frame(24, 24)
                           : Button(ZStack({Shape::circle().fill(sendable ? kAmber : Palette::wash055),
                                            View(LucideIcon{kUp, 12, 2.4})
                                                .foregroundColor(sendable ? kOnAmber : TileKit::tertiary)
                                                .frame(12, 12)})
                                        .frame(24, 24)
                                        .contentShape(Shape::circle()),
                                    send)
                                 .buttonStyle(NoPressStyle{})
                                 .disabled(!sendable)
                                 .help("Send to Zeruzi")
                                 .accessibilityLabel("Send to Zeruzi");
    TextFieldOptions options;
    options.placeholderColor = TileKit::tertiary;
    return HStack(VAlign::center, 6,
                  {TextField(text, placeholder, options).font(Font::system(11.5)).foregroundColor(TileKit::ink).onSubmit(send),
                   control})
        .padding(EdgeInsets{0, 8, 0, 2})
        .frame(std::nullopt, 28)
        .background(Shape::roundedRect(7).fill(Palette::wash055))
        .animation(quickAITileSmall(reduce), sendable);
  };

  // Stays at its defaults with nothing pending. The builders that read it are called under
  // commandShown, which requires a pending request.
  ApprovalFace face;
  if (pending) face = approvalHeadline(*pending, int(pendingList.size()) - 1);
  auto requestLine = [&] {
    View v = face.mono ? TileKit::line(face.detail, 11, Weight::regular, TileKit::ink, false, true)
                       : TileKit::line(face.detail, 11.5, Weight::regular, TileKit::ink);
    // Cutting in the middle keeps both the start of a command and its end, often the target, in
    // view.
    return v.truncationMode(TruncationMode::middle);
  };
  // Fixed at its own width, so a tight row shortens the request line and not the path.
  auto pathText = [&] { return TileKit::line("in " + (pending ? pending->repo : std::string()), 10.5, Weight::regular, TileKit::tertiary).fixedSize(); };
  const auto decide = agents.decide;
  // The id is copied into the buttons, so a press decides the request that was drawn even if the
  // list has moved on since.
  const std::string requestID = pending ? pending->id : std::string();
  auto weakVm = vm;
  // Which buttons exist is settled by parts(). Deny and Allow report straight to the monitor,
  // whereas Answer decides nothing and opens the developer tab, where the options are.
  auto pills = [&] {
    std::vector<View> row;
    if (has(parts, Part::deny))
      row.push_back(View(QuietPill{"Deny", std::string("Deny this from the notch"), false, [decide, requestID] {
                                     if (decide) decide(requestID, false);
                                   }}));
    if (has(parts, Part::allow))
      row.push_back(View(AmberPill{"Allow", std::nullopt, std::string("Allow this from the notch"), false, [decide, requestID] {
                                     if (decide) decide(requestID, true);
                                   }}));
    if (has(parts, Part::answer))
      row.push_back(View(AmberPill{"Answer", std::nullopt, std::string("Open the question and pick an option"), false,
                                   [weakVm, reduce] {
                                     if (auto v = weakVm.lock()) withAnimation(turn(reduce), [&] { v->selectTab(NotchTab::developer); });
                                   }}));
    return HStack(VAlign::center, 6, std::move(row)).fixedSize();
  };
  auto status = [&] { return TileKit::line(ZeruziTileFace::statusLine(running, lastQuestion), 10.5, Weight::regular, TileKit::tertiary); };
  auto hint = [] { return TileKit::line("Install Zeruzi Code to ask", 10.5, Weight::regular, TileKit::tertiary); };
  // Dereferences the error, so callers test errorText first.
  auto errorView = [&] { return lines(*errorText, 10.5, kRed, 2, false); };
  // Two rows are the most that are drawn. The dot's closure takes a copy of the kind, since the
  // loop's `l` is gone by the time a stored closure runs.
  auto sessionsView = [&] {
    if (sessionList.empty()) return TileKit::line("No sessions", 10.5, Weight::regular, TileKit::tertiary).frame(std::nullopt, 16);
    std::vector<View> rows;
    for (std::size_t i = 0; i < sessionList.size() && i < 2; ++i) {
      const auto l = AgentsTileFace::line(sessionList[i], pendingList);
      rows.push_back(View(MetricRow{std::nullopt, l.text, l.word, [k = l.kind] { return View(StatusDot{k, 6}); }})
                         .id(ViewId(sessionList[i].id)));
    }
    return VStack(HAlign::leading, 0, std::move(rows));
  };
  // Asks for both a request and a face with room for it. Where this is true the request row takes
  // over in the unit, band and wide shapes, and the square shape adds it under the transcript.
  const bool commandShown = pending && has(parts, Part::command);

  View content;
  switch (shape) {
    case ZeruziTileFace::Layout::unit:
      if (commandShown)
        content = HStack(VAlign::center, 6, {requestLine(), pills()});
      else if (has(parts, Part::engineHint))
        content = hint();
      else
        content = field();
      break;
    case ZeruziTileFace::Layout::band:
      if (commandShown) {
        content = HStack(VAlign::center, 6, {requestLine(), pathText(), Spacer(0), pills()});
      } else {
        // The order matters: the install hint first, then a finished answer, then an error, then
        // the status. An error therefore appears here when there is no finished answer to show, or
        // while a new run is going.
        View below = has(parts, Part::engineHint)  ? hint()
                     : has(parts, Part::lastAnswer) ? TileKit::line(std::string(platform::trimmed(answer)), 10.5, Weight::regular, TileKit::secondary)
                                                         .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
                     : errorText                    ? errorView()
                                                    : status();
        content = VStack(HAlign::leading, 4, {field(), below});
      }
      break;
    case ZeruziTileFace::Layout::square: {
      std::vector<View> box;
      // One message follows the question, chosen by rank: an error, then "thinking" while nothing
      // has arrived, then the answer, which already shows in part during a run. After those come
      // the hint and the empty text. A waiting request cuts the answer from 5 lines to 4 to make
      // room for its own row, and suppresses the empty text.
      if (!lastQuestion.empty()) box.push_back(TileKit::line("\u203a " + lastQuestion, 11, Weight::regular, TileKit::tertiary, false, true));
      if (errorText)
        box.push_back(errorView());
      else if (running && answer.empty())
        box.push_back(TileKit::line("Zeruzi is thinking\u2026", 11, Weight::regular, TileKit::tertiary, false, true));
      else if (!answer.empty())
        box.push_back(lines(answer, 11, TileKit::ink, pending ? 4 : 5, true)
                          .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())));
      else if (has(parts, Part::engineHint))
        box.push_back(hint());
      else if (!pending)
        box.push_back(View(TileEmpty{"Nothing asked yet", std::string("Answers land here; approvals too.")}));
      if (commandShown)
        box.push_back(HStack(VAlign::center, 6,
                             {TileKit::line(face.lead, 10.5, Weight::medium, kAmber).layoutPriority(1), requestLine(), pathText()}));
      View transcript = VStack(HAlign::leading, 2, std::move(box))
                            .padding(EdgeInsets{6, 8, 6, 8})
                            .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
                            .background(Shape::roundedRect(9).fill(Palette::wash04))
                            .overlay(Shape::roundedRect(9).strokeBorder(Palette::wash085, 1));
      // The square keeps the field beside the buttons, so a question can be typed while a request
      // waits. The other shapes give the field's place to the request.
      std::vector<View> bottom{field()};
      if (pending) bottom.push_back(pills());
      content = VStack(HAlign::leading, 6, {transcript, HStack(VAlign::center, 6, std::move(bottom))});
      break;
    }
    case ZeruziTileFace::Layout::wide: {
      // A waiting request swaps out both ends: its line replaces the field on the left, and its
      // buttons replace the hint or status on the right. The sessions in the middle stay either
      // way.
      View left = commandShown ? HStack(VAlign::center, 6, {requestLine(), pathText(), Spacer(0)}) : field();
      View right = pending ? pills() : has(parts, Part::engineHint) ? hint() : status();
      // The request line has the first claim on the width; without a floor a long command
      // squeezes the session rows to an ellipsis.
      content = HStack(VAlign::center, 12,
                       {left.frame(FrameSpec().maxWidth(INFINITY)).layoutPriority(1),
                        sessionsView().frame(FrameSpec().minWidth(110).maxWidth(INFINITY).alignment(Alignment::leading())),
                        right.fixedSize()});
      break;
    }
  }
  // Held weakly by the appear handler, which asks for availability again each time the tile
  // appears. That result decides between the field and the install hint.
  std::weak_ptr<CopilotStore> weakCopilot = copilot;
  return content
      .onAppear([weakCopilot] {
        if (auto c = weakCopilot.lock()) c->refreshZeruziAvailability();
      })
      .onChange(running, std::function<void(const bool&, const bool&)>([sentFromRack, weakSession, weakVm, reduce](const bool&, const bool& now) {
                  // Acts when a run ends and this tile sent the question. Sending sets the flag,
                  // the change to running returns here at once, and the change back goes on.
                  // Questions asked elsewhere leave the flag down and switch no tab.
                  if (now || !sentFromRack.get()) return;
                  // Lowered before the checks below, so one question leads to at most one tab
                  // switch, even when the session is gone or proposes no actions.
                  sentFromRack.set(false);
                  auto live = weakSession.lock();
                  if (!live || live->pendingActions.peek().empty()) return;
                  if (auto v = weakVm.lock()) withAnimation(turn(reduce), [&] { v->selectTab(NotchTab::quickAI); });
                }));
}

}  // namespace halvo
