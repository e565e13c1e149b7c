#include "features/jot/JotInk.hpp"


#include <chrono>
#include <memory>

#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/LocaleFormat.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "kit/controls/Pills.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo::jot {

using namespace ui;

View withBar(const View& v, Color colour) {
  return v.overlay(Shape::capsule().fill(colour).frame(barWidth, barHeight).offset(0, -barRaise).allowsHitTesting(false),
                   Alignment::bottom());
}

View words(const std::string& text, double size, int weight, Color ink) {
  return plainText(text, size, weight, ink);
}

const IconPaths checkIcon{"M20 6L9 17l-5-5"};
const IconPaths copyIcon{"M20 9H11a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h9a2 2 0 0 0 2-2V11a2 2 0 0 0-2-2z",
                         "M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"};
const IconPaths trashIcon{"M3 6h18", "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6m3 0V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2"};
const IconPaths plusIcon{"M12 5v14", "M5 12h14"};
const IconPaths crossIcon{"M18 6L6 18", "M6 6l12 12"};
const IconPaths chevronDownIcon{"M6 9l6 6 6-6"};
const IconPaths chevronRightIcon{"M9 18l6-6-6-6"};
const IconPaths calendarIcon{"M8 2v4", "M16 2v4", "M3 6h18v15a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z", "M3 10h18"};
const IconPaths listIcon{"M3 7l2 2 4-4", "M3 17l2 2 4-4", "M13 6h8", "M13 12h8", "M13 18h8"};

View icon(const IconPaths& paths, double size, double weight, Color ink) {
  return View(LucideIcon{paths, size, weight}).frame(size, size).foregroundColor(ink);
}

View plainButton(View label, std::function<void()> action) {
  return Button(std::move(label), std::move(action)).buttonStyle(NoPressStyle{});
}

TextFieldOptions fieldOptions() {
  TextFieldOptions options;
  options.caretColor = bright;
  options.placeholderColor = faint;
  return options;
}

View chipSurface(const View& v, bool chosen) { return chipBackground(v, chosen); }

TextSpan struck(const std::string& text, Color ink) {
  TextSpan span(text);
  span.strikethrough = ink;
  return span;
}

platform::Clock::WallTime wallTime(double seconds) {
  return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
}

double wallSeconds(platform::Clock::WallTime at) { return std::chrono::duration<double>(at.time_since_epoch()).count(); }

View addPillLabel() {
  return withBar(kitChip(words("Add", 10, Font::semibold, bright), actionChip, std::nullopt));
}

View withMenu(Ctx& ctx, const View& v, const std::string& key, std::vector<MenuEntry> items) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  if (!presenter || items.empty()) return v;
  auto frame = ctx.state<Rect>("menu:" + key, Rect{});
  return v.onFrame([frame](Rect r) { frame.set(r); }).onSecondaryClick([presenter, frame, items] {
    PopUpMenuRequest request;
    for (const auto& i : items) {
      request.titles.push_back(i.title);
      request.destructive.push_back(i.destructive);
    }
    request.anchor = frame.get();
    request.choose = [items](int index) {
      if (index >= 0 && std::size_t(index) < items.size() && items[std::size_t(index)].action) items[std::size_t(index)].action();
    };
    (*presenter)(std::move(request));
  });
}

View menuButton(Ctx& ctx, const View& label, const std::string& key, const std::vector<std::string>& titles,
                std::function<void(const std::string&)> choose) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  auto frame = ctx.state<Rect>("menu:" + key, Rect{});
  return plainButton(label.onFrame([frame](Rect r) { frame.set(r); }), [presenter, frame, titles, choose] {
    if (!presenter) return;
    PopUpMenuRequest request;
    request.titles = titles;
    request.anchor = frame.get();
    request.choose = [titles, choose](int index) {
      if (index >= 0 && std::size_t(index) < titles.size()) choose(titles[std::size_t(index)]);
    };
    (*presenter)(std::move(request));
  });
}

Schedule scheduleOn(platform::RunLoop& loop) {
  return [&loop](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
}

std::string formatSkeleton(double at, const char* skeleton, const std::string& locale, const std::string& timeZone) {
  const auto text = platform::formatDateSkeleton(at * 1000, skeleton, locale, timeZone);
  // Narrow and no-break spaces (U+202F, U+00A0) as plain ones.
  return text ? platform::withPlainSpaces(*text) : std::string();
}

}  // namespace halvo::jot
