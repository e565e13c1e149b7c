#pragma once
// What the notes, tasks and meetings segments share: the fixed colours they draw with on
// the dark notch, their one short animation, the amber bar that marks a chosen control,
// the line icons more than one of them draws, a text in one font and ink, plain buttons,
// chips, menus and the deferred work they schedule.
#include <functional>
#include <string>
#include <vector>

#include "kit/controls/Chips.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Geometry.hpp"
#include "ui/View.hpp"

namespace halvo::jot {

inline constexpr ui::Color bright = Palette::strongInk;
inline constexpr ui::Color soft = Palette::normalInk;
inline constexpr ui::Color faint = Palette::faintInk;
inline constexpr ui::Color chipFill = Palette::fillSoft;
inline constexpr ui::Color dimFill = Palette::wash055;
inline constexpr ui::Color panelFill = Palette::wash04;
inline constexpr ui::Color amber = Palette::amber;
inline constexpr ui::Color red = Palette::statusRed;
inline constexpr ui::Color green = Palette::statusGreen;
inline constexpr ui::Color orange = Palette::warningOrange;

// Seconds of the segments' shared ease-out.
inline constexpr double animationSeconds = 0.14;
inline ui::Animation ease() { return ui::Animation::easeOut(animationSeconds); }
inline void animated(const std::function<void()>& change) { ui::withAnimation(ease(), change); }

// The bar under a chosen or ready control: 12 by 2 points, raised 1.5 from the bottom edge.
inline constexpr double barWidth = 12, barHeight = 2, barRaise = 1.5;
ui::View withBar(const ui::View& v, ui::Color colour = amber);

// `text` in the system font at `size` points and `weight`, in `ink`.
ui::View words(const std::string& text, double size, int weight, ui::Color ink);

// Line icons on the 24-unit grid that more than one segment draws.
using IconPaths = std::vector<std::string>;
extern const IconPaths checkIcon, copyIcon, trashIcon, plusIcon, crossIcon, chevronDownIcon, chevronRightIcon,
    calendarIcon, listIcon;
// The icon in a `size` square, stroked `weight` grid units wide in `ink`.
ui::View icon(const IconPaths& paths, double size, double weight, ui::Color ink);

// A button that draws only its label: no press effect of its own.
ui::View plainButton(ui::View label, std::function<void()> action);
// The segments' text fields: bright caret, faint placeholder.
ui::TextFieldOptions fieldOptions();
// A chip on its capsule: chosen ones on the chip fill over the amber bar, others on the dim fill.
ui::View chipSurface(const ui::View& v, bool chosen);
// Words struck through in `ink` (a trashed or finished to-do's title).
ui::TextSpan struck(const std::string& text, ui::Color ink = faint);
// Seconds since 1970 as a wall time.
platform::Clock::WallTime wallTime(double seconds);
double wallSeconds(platform::Clock::WallTime at);

// The small action chips' look (Add, Create, Close): 20 points high, 9 either side.
inline constexpr ChipStyle actionChip{20, 9, 9, std::nullopt};
// The label of the Add buttons: "Add" over the amber bar.
ui::View addPillLabel();

// A right click opens these items under the view, through the window's menu presenter.
struct MenuEntry {
  std::string title;
  std::function<void()> action;
  bool destructive = false;  // drawn in red
};
ui::View withMenu(ui::Ctx& ctx, const ui::View& v, const std::string& key, std::vector<MenuEntry> items);
// A click on the label opens these titles under it; the chosen title goes to `choose`.
ui::View menuButton(ui::Ctx& ctx, const ui::View& label, const std::string& key, const std::vector<std::string>& titles,
                    std::function<void(const std::string&)> choose);

// One-shot main-loop work after `seconds`; tests run it on their manual clock.
using Schedule = std::function<platform::WorkItem(double seconds, std::function<void()> work)>;
Schedule scheduleOn(platform::RunLoop& loop);

}  // namespace halvo::jot

namespace halvo::jot {
// `at` (seconds since 1970) in `locale`'s best pattern for the ICU skeleton, in `timeZone`;
// narrow and no-break spaces become plain ones. Empty when ICU cannot format it.
std::string formatSkeleton(double at, const char* skeleton, const std::string& locale, const std::string& timeZone);
}  // namespace halvo::jot
