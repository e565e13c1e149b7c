/*
 * Draws two device columns from the store's published lists and sends taps back to it. body()
 * passes each list with its default id to column(), which makes one row per device. A tap only
 * calls setDefaultDevice(); the mark moves once the store's published default changes. Appearing
 * and disappearing start and stop the store's watch, so the two calls must stay paired.
 */
#include "features/system/devices/AudioDevicesCard.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

namespace {

View words(std::string s, double size, HalvoType::Weight w, Color ink) {
  return styledText(std::move(s), textStyle(size, w)).foregroundColor(ink).lineLimit(1);
}

// One device: its own hover fill, eased rather than sprung, linear with reduced motion.
struct AudioDeviceRow {
  AudioSwitcherStore::AudioDevice device;
  bool current = false;
  std::function<void()> tap;
  // tap cannot be compared and is left out. Within one column of one store it depends on the
  // device id alone, so equal rows there have taps that do the same. A new field that changes the
  // drawing belongs in this comparison, or rows that look different would count as equal.
  bool operator==(const AudioDeviceRow& o) const { return device.id == o.device.id && device.name == o.device.name && current == o.current; }
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    // A row that is not the default gets a clear view in the same 14 by 14 frame, so the names
    // line up with and without the mark.
    View mark = current ? View(LucideIcon{{"M20 6L9 17l-5-5"}, 12, 2.5}).foregroundColor(Palette::strongInk)
                        : View(Palette::clear);
    const Shape plate = Shape::roundedRect(7);
    View label = HStack(VAlign::center, 8,
                        {mark.frame(14, 14),
                         words(device.name, 11.5, current ? HalvoType::Weight::medium : HalvoType::Weight::regular,
                               current ? Palette::strongInk : Palette::normalInk)
                             .truncationMode(TruncationMode::tail)
                             .layoutPriority(1),
                         Spacer(0)})
                     .padding(EdgeInsets{0, 8, 0, 8})
                     .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(28).maxHeight(28).alignment(Alignment::leading()))
                     .background(plate.fill(hovering.get() ? Palette::wash055 : Palette::whiteClear))
                     .contentShape(Shape::rect());
    // A plain button: the hover fill is the row's only look, a press leaves it as it is.
    View row = Button(label, tap).buttonStyle(NoPressStyle{}).accessibilityLabel(device.name);
    // Gives accessibility the same fact the check mark gives the eye.
    if (current) row = row.accessibilityAddTraits(AccessibilityTrait::selected);
    const Animation ease = ctx.env(env::reduceMotion) ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
    return kitHover(row, true, false, [hovering](bool h) { hovering.set(h); }).animation(ease, hovering.get());
  }
};

View deviceRow(const AudioSwitcherStore::AudioDevice& d, bool current, std::function<void()> tap) {
  return View(AudioDeviceRow{d, current, std::move(tap)});
}

// A current id of 0 stands for no default and marks nothing, even if a device had the id 0. With
// devices 1 and 7 and a current id of 7, only the second row is marked.
View column(std::string title, const std::vector<AudioSwitcherStore::AudioDevice>& list, std::uint32_t current,
            const std::shared_ptr<AudioSwitcherStore>& store, bool input) {
  std::vector<View> items{View(SectionLabel{std::move(title), std::nullopt, nullptr}).padding(EdgeInsets{0, 8, 0, 0})};
  if (list.empty()) {
    items.push_back(words("No devices", 11, HalvoType::Weight::regular, Palette::faintInk).padding(EdgeInsets{6, 8, 6, 0}));
    items.push_back(Spacer(0));
  } else {
    std::vector<View> rows;
    // The taps live on in the view tree, so they hold the store weakly: a tap after the store is
    // gone does nothing. They copy the id because d refers to an element of the store's list,
    // which a later update can replace.
    std::weak_ptr<AudioSwitcherStore> weak = store;
    for (const auto& d : list)
      rows.push_back(deviceRow(d, current != 0 && d.id == current, [weak, id = d.id, input] {
                       // The current device is not filtered out, so a tap on the marked row asks
                       // the store again.
                       if (auto s = weak.lock()) s->setDefaultDevice(id, input);
                     }).id(static_cast<std::int64_t>(d.id)));
    // Rows are keyed by device id and not by position, so a row stays tied to its device when the
    // list changes order. A device with both streams has the same key in both columns, but in
    // separate stacks.
    items.push_back(ScrollView(VStack(HAlign::center, 2, std::move(rows))));
  }
  return VStack(HAlign::leading, 4, std::move(items))
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

}  // namespace

View AudioDevicesCard::body(Ctx&) const {
  if (!store) return EmptyView();
  // The handlers below outlive this call, so they capture a shared copy. That keeps the store
  // alive and makes stopWatching() reach the same store that startWatching() was called on.
  std::shared_ptr<AudioSwitcherStore> s = store;
  return VStack(HAlign::leading, 8,
                {HStack(VAlign::top, 14,
                        {column("Output", store->outputs.get(), store->defaultOutput.get(), store, false),
                         View(Palette::wash05).frame(1, std::nullopt).padding(EdgeInsets{2, 0, 2, 0}),
                         column("Input", store->inputs.get(), store->defaultInput.get(), store, true)})
                     .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::top())),
                 words("Tap to switch instantly, no System Settings trip.", 9, HalvoType::Weight::regular, Palette::faintInk)})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .onAppear([s] { s->startWatching(); })
      .onDisappear([s] { s->stopWatching(); });
}

}  // namespace halvo
