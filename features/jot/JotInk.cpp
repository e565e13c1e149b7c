#include "features/jot/JotInk.hpp"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

#include "kit/controls/PopUpButton.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo::jot {

using namespace ui;

View withBar(const View& v, Color colour) {
  return v.overlay(Shape::capsule().fill(colour).frame(barWidth, barHeight).offset(0, -barRaise).allowsHitTesting(false),
                   Alignment::bottom());
}

View words(const std::string& text, double size, int weight, Color ink) {
  return Text(text).font(Font::system(size, weight)).foregroundColor(ink);
}

View addPillLabel() {
  return withBar(words("Add", 10, Font::semibold, bright).padding(Edge::horizontal, 9).frame(std::nullopt, 20));
}

View withMenu(Ctx& ctx, const View& v, const std::string& key, std::vector<MenuEntry> items) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  if (!presenter || items.empty()) return v;
  auto frame = ctx.state<Rect>("menu:" + key, Rect{});
  return v.onFrame([frame](Rect r) { frame.set(r); }).onSecondaryClick([presenter, frame, items] {
    PopUpMenuRequest request;
    for (const auto& i : items) request.titles.push_back(i.title);
    request.anchor = frame.get();
    request.choose = [items](int index) {
      if (index >= 0 && std::size_t(index) < items.size() && items[std::size_t(index)].action) items[std::size_t(index)].action();
    };
    (*presenter)(std::move(request));
  });
}

std::string trimmed(const std::string& s) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

Schedule scheduleOn(platform::RunLoop& loop) {
  return [&loop](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
}

std::string formatSkeleton(double at, const char* skeleton, const std::string& locale, const std::string& timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where(locale.empty() ? icu::Locale::getDefault().getName() : locale.c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(where, status));
  if (U_FAILURE(status) || !gen) return {};
  const icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat format(pattern, where, status);
  if (U_FAILURE(status)) return {};
  if (!timeZone.empty()) format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  icu::UnicodeString out;
  format.format(static_cast<UDate>(at * 1000), out);
  // Narrow and no-break spaces (U+202F, U+00A0) as plain ones, before the text leaves ICU.
  out.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
  out.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00A0)), icu::UnicodeString(" "));
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace halvo::jot
