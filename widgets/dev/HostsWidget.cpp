/*
 * Draws the saved hosts as an empty card, a count with the first name, or up to three rows with
 * connect arrows. An arrow's tap goes to the developer actions' connect, whose result is filed in
 * the feedback under the host's id; that row then shows the reply where its address stood. The
 * store is looked up on each redraw and asked to refresh its config when the face appears.
 * Whichever face is chosen, it leaves through the feedback's timing.
 */
#include "widgets/dev/HostsWidget.hpp"

#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/modules/DevActs.hpp"
#include "notch/modules/HostsScreen.hpp"
#include "notch/modules/HostsView.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;

namespace {

const WidgetLabel kLabel{"Hosts", Glyph::server};

// The rows' own styles.
const HalvoType& rowNameType() {
  static const HalvoType t = textStyle(12, HalvoType::Weight::semibold, 1.2);
  return t;
}
// The mono face is set after the style is built, inside a lambda that runs once, on first use.
const HalvoType& rowAddressType() {
  static const HalvoType t = [] {
    HalvoType a = textStyle(10.5, HalvoType::Weight::medium, 1.0, 0, Palette::inkTertiary);
    a.face = HalvoType::Face::mono;
    return a;
  }();
  return t;
}

// The app's store: the environment's, else the modules' one the widgets are lent, else
// the scratch store that never touches the user's hosts.
std::shared_ptr<HostsStore> storeOf(Ctx& ctx) {
  // The first store found wins. The body uses the result without a null check, so the last
  // fallback has to yield a store.
  if (auto s = ctx.env(devenv::hostsStore)) return s;
  if (auto services = ctx.env(widgetenv::services); services && services->feeds && services->feeds->hosts)
    return services->feeds->hosts;
  return scratchHostsStore();
}

}  // namespace

// Only exactly one is singular. The small face alone speaks this, and it is drawn only when there
// is at least one host.
std::string HostsWidget::spoken(std::size_t count) {
  std::string s = "Hosts, ";
  if (count == 1) return s + "1 host";
  s += std::to_string(count);
  s += " hosts";
  return s;
}

// The order of the modifiers matters: the 11-point glyph is framed to 22 points before the hover
// fill, hit shape and focus ring are added, so those circles cover the larger area.
View HostConnectArrow::body(Ctx&) const {
  View face = glyphs::view(Glyph::upRight, 6.699, Font::semibold, 11)
                  .frame(11, 11)
                  .accessibilityHidden()
                  .foregroundColor(Palette::inkSecondary)
                  .frame(22, 22)
                  .modifier(HoverFill{Shape::circle(), std::nullopt, Palette::fill})
                  .contentShape(Shape::circle())
                  .modifier(FocusRing{Shape::circle()});
  // A copy for the button's closure, which then doesn't depend on this view value.
  auto act = action;
  return Button(face,
                [act] {
                  // Calling an empty std::function throws, so an arrow without an action just does
                  // nothing.
                  if (act) act();
                })
      .buttonStyle(PressStyle{0.94})
      .help(help)
      .accessibilityLabel(help);
}

View HostsWidget::body(Ctx& ctx) const {
  auto store = storeOf(ctx);
  const auto entries = store->entries();
  const auto acts = ctx.env(devenv::devActs);
  const bool reduce = ctx.env(env::reduceMotion);
  // Only a reply of its own words is cleared when its seconds are up.
  const auto feedback = HostFeedback::of(ctx, true, kReplySeconds);
  // The reply callback carries this raw pointer with it, so the clock must outlive a connect still
  // under way.
  platform::Clock* clock = &ctx.clock();
  // Seconds as a double, read when called: a reply is stamped with the time it arrives, not the
  // time of this redraw.
  auto now = [clock] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };
  const std::string count = std::to_string(entries.size());

  View face;
  // The empty case comes first because the small face takes the first entry, which an empty list
  // doesn't have.
  if (entries.empty()) {
    face = widgetStateCard(size, kLabel,
                           SurfaceState{SurfaceState::Kind::empty, Glyph::server, "No hosts yet. Open to save a server.", std::nullopt});
  } else if (size == WidgetSize::small) {
    face = VStack(HAlign::leading, 0,
                  {View(FaceLabelLine{kLabel}),
                   halvoType(Text(count), HalvoType::bigFigure).padding(EdgeInsets{8, 0, 2, 0}),
                   halvoType(Text(entries.front().displayName()), HalvoType::caption)
                       .lineLimit(1)})
               .padding(12)
               .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
               .accessibilityElement(AccessibilityChildren::combine)
               .accessibilityLabel(spoken(entries.size()));
  } else {
    std::vector<View> rows;
    // Five hosts give three rows, while the header's count still says 5.
    for (std::size_t i = 0; i < std::min(kRows, entries.size()); ++i) {
      const auto& e = entries[i];
      const auto id = e.id();
      // One optional steers the whole row: it picks the probe's name, chooses between reply and
      // address, and drives the row's animation when it changes.
      const auto words = feedback.lineOf(id);
      std::string probe = words ? "hosts.widget.said." : "hosts.widget.address.";
      probe += id;
      View detail = words ? halvoType(Text(words->text), textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, words->isFailure ? Palette::red : Palette::inkSecondary))
                          : halvoType(Text(e.address()), rowAddressType());
      std::string help = "Connect in ";
      help += name(store->terminal(e));
      std::string arrowProbe = "hosts.widget.connect.";
      arrowProbe += id;
      // The entry is a reference into this redraw's local list, so it is captured by copy; the
      // shared pointer keeps the store alive until the tap.
      auto connect = [acts, store, e, feedback, now] {
        // The tick comes before the check for a connect action, so it runs even when there is
        // nothing to connect with.
        if (acts.tick) acts.tick();
        if (!acts.connect) return;
        // Only the host's id goes along with the callback, which is all the feedback needs to find
        // the row.
        acts.connect(e, *store, [feedback, id = e.id(), now](const HostsStore::ConnectResult& result) {
          feedback.took(id, HostsStore::feedback(result), now());
        });
      };
      // The fixed height of 22 keeps the rows below in place when a reply replaces the address.
      // The name has layout priority, so the address or reply is shortened first, in its middle.
      rows.push_back(HStack(VAlign::center, 8,
                            {halvoType(Text(e.displayName()), rowNameType()).foregroundColor(Palette::ink).lineLimit(1).layoutPriority(1),
                             detail.lineLimit(1).truncationMode(TruncationMode::middle).modifier(DevProbeMark{probe}),
                             Spacer(4),
                             View(HostConnectArrow{help, connect}).modifier(DevProbeMark{arrowProbe})})
                         .frame(std::nullopt, 22)
                         .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), words)
                         .id(ViewId(id)));
    }
    face = VStack(HAlign::leading, 8,
                  {HStack(VAlign::center, 8,
                          {View(kLabel), Spacer(6),
                           halvoType(Text(count), textStyle(11, HalvoType::Weight::semibold, 1.0, 0, Palette::inkTertiary))}),
                   VStack(HAlign::leading, 4, std::move(rows))})
               .padding(12)
               .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  }
  return feedback.timing(face.onAppear([store] { store->refreshConfig(); }), ctx);
}

}  // namespace halvo
