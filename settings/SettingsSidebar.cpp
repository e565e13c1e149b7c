/*
 * Draws the settings window's sidebar: a search field, a scrolling list of sections and a feedback
 * row fixed below it. The views share one SettingsNavigation. Typing writes its query,
 * SettingsSidebar::body reads that back and asks listedSections for the rows, and a click, Space
 * or a submitted search calls go, whose new section marks the selected row and scrolls it into
 * view. The navigation pointer may be null: the views then draw an empty query with music open,
 * and the actions do nothing.
 */
#include "settings/SettingsSidebar.hpp"

#include <algorithm>
#include <limits>

#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KeyFocus.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "settings/SettingsWindowChrome.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// As a maximum width or height, this lets a view grow to fill the space it is offered.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr PaletteColor quietInk = settingsInk::quiet;
constexpr PaletteColor fieldInk = settingsInk::primary;
constexpr PaletteColor noMatchInk = Palette::windowInkSecondary;
constexpr PaletteColor sidebarFill = Palette::settingsGrey44;

std::string settingsSidebarTrimmed(const std::string& s) { return std::string(platform::trimmed(s)); }

}  // namespace

std::string noSettingMatches(const std::string& query) { return "No setting matches \u201C" + query + "\u201D"; }

std::vector<SettingsSection> SettingsSidebar::listedSections(const std::string& query, bool onTeam,
                                                             bool codesSyncAvailable) {
  // Trimming comes first, so a query made of spaces shows the plain list instead of running a
  // search.
  const std::string q = settingsSidebarTrimmed(query);
  if (q.empty()) return sidebarSettingsSections(onTeam);
  std::vector<SettingsSection> out;
  // Hits arrive in catalogue order, not ranked by how well they match. Feedback has its fixed row
  // below the list, so a hit there adds no second one.
  for (const auto& hit : SettingsEntry::search(q, onTeam, codesSyncAvailable))
    if (hit.section != SettingsSection::feedback) out.push_back(hit.section);
  return out;
}

void SettingsSidebar::submitSearch() const {
  if (!navigation) return;
  // Calls the same function as the drawn list, so the section opened is the one in the top row. go
  // does nothing when that section is already open.
  auto listed = listedSections(navigation->query.peek(), onTeam, codesSync());
  if (!listed.empty()) navigation->go(listed.front());
}

View SidebarItem::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  // Selection is tested before hovering, so the open section's row stays blue under the pointer.
  PaletteColor fill = isSelected ? Palette::blue : hovering.get() ? Palette::settingsWhite06 : Palette::whiteClear;
  View label = HStack(VAlign::center, 9,
                      {View(RowIcon{glyph(section), tint(section), 22, true}),
                       HalvoType{.size = 13, .weight = HalvoType::Weight::medium, .ink = Palette::ink}
                           .apply(Text(std::string(title(section))))
                           .lineLimit(1)
                           .layoutPriority(1)})
                   .padding(Edge::horizontal, 8)
                   .frame(FrameSpec().maxWidth(inf).minHeight(30).maxHeight(30).alignment(Alignment::leading()))
                   .background(Shape::roundedRect(8).fill(fill))
                   .contentShape(Shape::roundedRect(8))
                   .animation(spring, hovering.get())
                   .animation(spring, isSelected);
  // Copied so that the handlers below capture values and not this. The navigation object itself
  // still has to outlive them.
  auto* nav = navigation;
  const SettingsSection s = section;
  // The id is the section's raw name, by which the list in SettingsSidebar::body finds the row to
  // scroll to. It has to stay the same text in both places.
  View row = keyFocusable(ctx,
                          Button(label,
                                 [nav, s] {
                                   if (nav) nav->go(s);
                                 })
                              .buttonStyle(QuietButtonStyle{}),
                          // On the row's edge: the list clips what lies outside it.
                          Shape::roundedRect(8).inset(3), [nav, s](const KeyEvent& e) {
                            // Space does what a click does; returning false leaves other keys
                            // unhandled here.
                            if (e.key != Key::space) return false;
                            if (nav) nav->go(s);
                            return true;
                          })
                 .onHover([hovering](bool h) { hovering.set(h); })
                 .accessibilityLabel(std::string(title(section)))
                 .id(ViewId(std::string(toString(section))));
  if (isSelected) row = row.accessibilityAddTraits(AccessibilityTrait::selected);
  return row;
}

View SidebarSearchField::body(Ctx& ctx) const {
  auto* nav = navigation;
  // Not drawn: it exists for submitSearch, and the submit handler keeps its own copy.
  const SettingsSidebar sidebar{nav, onTeam, codesSyncAvailable};
  // The navigation's query is the field's text, with no second copy here, so what the user sees
  // typed is what the list is filtered by.
  Binding<std::string> text([nav] { return nav ? nav->query.get() : std::string(); },
                            [nav](std::string v) {
                              if (nav) nav->query.set(std::move(v));
                            });
  const HalvoType typed{.size = 12.5, .weight = HalvoType::Weight::regular, .ink = fieldInk};
  TextFieldOptions options;
  options.caretColor = Color(fieldInk);
  // A stop of the window's key loop (nothing moves the focus here by itself); it wears no
  // outline while it has the focus. Its keys sit above the focus mark, where a focus given
  // by Tab starts.
  auto focused = ctx.state("searchFocused", false);
  View field = typed.apply(TextField(text, "", options))
                   .accessibilityLabel("Search settings")
                   .focused(focused.binding())
                   .onSubmit([sidebar] { sidebar.submitSearch(); })
                   .onKeyPress([nav](const KeyEvent& e) {
                     // Escape clears a search; in an empty one it is the window's (it closes).
                     if (e.key != Key::escape || e.modifiers != 0 || !nav || nav->query.peek().empty()) return false;
                     nav->query.set("");
                     return true;
                   });
  // The field's own placeholder is left empty and this text is laid over it instead. It takes no
  // hits, so a click on the word still reaches the field, and it is hidden from accessibility
  // because the field already carries a label.
  View holder = HalvoType{.size = 12.5, .weight = HalvoType::Weight::regular, .ink = quietInk}
                    .apply(Text("Search"))
                    .lineLimit(1)
                    .frame(FrameSpec().maxWidth(inf).alignment(Alignment::leading()))
                    .allowsHitTesting(false)
                    .accessibilityHidden(true);
  // Tests the text untrimmed: a single space already hides the placeholder, while the list, which
  // trims, still shows its plain rows.
  const bool empty = nav ? nav->query.get().empty() : true;
  return HStack(VAlign::center, 7,
                {glyphs::view(Glyph::search, 9.1, Font::medium, 13)
                     .frame(13, 13)
                     .foregroundColor(quietInk)
                     .accessibilityHidden(true),
                 // The placeholder fades rather than leaves, so a keystroke repaints the field alone.
                 ZStack(Alignment::leading(), {field, holder.opacity(empty ? 1 : 0)})})
      .padding(Edge::horizontal, 9)
      .frame(FrameSpec().maxWidth(inf).minHeight(28).maxHeight(28))
      .background(Shape::roundedRect(8).fill(Palette::settingsWhite07));
}

View SettingsSidebar::body(Ctx& ctx) const {
  const std::string query = navigation ? navigation->query.get() : std::string();
  const SettingsSection open = navigation ? navigation->section.get() : SettingsSection::music;
  const auto listed = listedSections(query, onTeam, codesSync());
  std::vector<View> rows;
  rows.reserve(listed.size() + 1);
  // A search can hide the open section. Then no row in the list is selected, though the navigation
  // stays where it is until a row is chosen or the search submitted.
  for (SettingsSection s : listed) rows.push_back(View(SidebarItem{s, s == open, navigation}));
  if (listed.empty())
    rows.push_back(HalvoType{.size = 11.5, .weight = HalvoType::Weight::regular, .lineHeight = 1.3, .ink = noMatchInk}
                       .apply(Text(noSettingMatches(query)))
                       .padding(EdgeInsets{8, 8, 0, 8})
                       .frame(FrameSpec().maxWidth(inf).alignment(Alignment::leading())));
  // The open section's row is kept in view: at once when the list first shows, with the
  // spring when the section changes (a section the search hides is not scrolled to).
  auto proxy = ctx.object<ScrollProxy>("listScroll", [] { return std::make_shared<ScrollProxy>(); });
  const Animation spring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  View list = ScrollView(VStack(HAlign::leading, 1, std::move(rows)), Axis::vertical, proxy)
                  .frame(FrameSpec().maxWidth(inf).maxHeight(inf).alignment(Alignment::top()))
                  .onChange(open, true, std::function<void(const SettingsSection&, const SettingsSection&)>(
                                            [proxy, spring](const SettingsSection& was, const SettingsSection& now) {
                                              // Must match the id SidebarItem gives its row. Equal
                                              // values are taken as the first showing, which jumps
                                              // without animation.
                                              const ViewId row{std::string(toString(now))};
                                              if (was == now) proxy->scrollIntoView(row);
                                              else withAnimation(spring, [&] { proxy->scrollIntoView(row); });
                                            }));
  // Kept outside the scroll view, so it stays in place however long the list is or whatever the
  // search leaves of it. The 8 points of padding part it from the hairline at its top, which the
  // negative padding draws 2 points wider on each side.
  View feedback = VStack(HAlign::leading, 1,
                         {View(SidebarItem{SettingsSection::feedback, open == SettingsSection::feedback, navigation})
                              .help("Send the developers a bug, a problem or an idea")})
                      .padding(Edge::top, 8)
                      .overlay(View(Shape::rect().fill(Palette::settingsWhite10))
                                   .frame(FrameSpec().maxWidth(inf).minHeight(0.5).maxHeight(0.5))
                                   .padding(Edge::horizontal, -2),
                               Alignment::top());
  // The clear block at the top leaves room for the window's drag strip: 12 points of padding and
  // its 21 make 33, the strip's height. The column lies over the strip, so the block must let hits
  // through or the window could not be dragged there. Changing one of these numbers means changing
  // the others.
  View column = VStack(HAlign::leading, 10,
                       {View(Shape::rect().fill(Palette::clear)).frame(std::nullopt, 21).allowsHitTesting(false),
                        View(SidebarSearchField{navigation, onTeam, codesSyncAvailable}), list, feedback})
                    .padding(EdgeInsets{12, 10, 12, 10})
                    .frame(FrameSpec().maxWidth(inf).maxHeight(inf).alignment(Alignment::top()));
  View backdrop = ZStack({View(SidebarMaterial{}), View(Shape::rect().fill(sidebarFill))});
  // A line one point wide along the trailing side; it is overlaid on everything else, so it takes
  // no hits.
  View edge = View(Shape::rect().fill(Palette::settingsWhite06)).frame(1, std::nullopt).allowsHitTesting(false);
  // Later children lie on top: the drag strip covers the backdrop, and the column with its
  // controls covers the strip. With the strip last, it would lie over the column's top 33 points.
  return ZStack(Alignment::top(),
                {backdrop, View(WindowDragArea{}).frame(FrameSpec().maxWidth(inf).minHeight(33).maxHeight(33)), column})
      .overlay(edge, Alignment::trailing())
      .frame(FrameSpec().minWidth(width).maxWidth(width).maxHeight(inf))
      // Nothing in it draws past its edge; cut there, a change inside repaints the sidebar alone.
      .clipped();
}

}  // namespace halvo
