/*
 * Draws the row that chooses the Reminders list for new to-dos, or a problem line with a button
 * when the lists can't be read. Lists and permission are taken together as one reading, from a
 * poll when there is a run loop and on the spot otherwise. With lists, the menu's options come
 * from the lists and the stored id, and a pick is written to the settings store. Without them, the
 * button asks for permission first and on later presses opens the privacy pane; what it has tried
 * is kept in the view state.
 */
#include "settings/sections/TodoListRow.hpp"

#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/PermissionRows.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "platform/RunLoop.hpp"
#include "settings/SettingsCatalogue.hpp"

namespace halvo {

using namespace ui;

namespace {
// The poll stays null without a run loop; the wrapper gives the view state an object to keep in
// that case too.
struct AccessPoll {
  std::shared_ptr<SettingsPoll<TodoListRow::TodoAccess>> poll;
};
}  // namespace

std::vector<TodoListRow::Choice> TodoListRow::choices(const std::vector<ReminderListChoice>& lists,
                                                      const std::optional<std::string>& current) {
  std::vector<Choice> out{{std::nullopt, "The default list"}};
  bool found = false;
  for (const auto& l : lists) {
    out.push_back({l.id, l.title});
    found |= current && l.id == *current;
  }
  // A stored id that matches no list still gets an option, so the menu can show the current
  // choice. With one list "a" and "b" stored, the options are the default, "a", and "b" as a
  // removed list.
  if (current && !found) out.push_back({current, "A list that was removed"});
  return out;
}

void TodoListRow::write(SettingsStore& store, const std::optional<std::string>& list) {
  // Going back to the default writes an empty text; the key is not removed.
  store.set(Settings::todoListKey, platform::PlistValue(list.value_or("")));
}

View TodoListRow::body(Ctx& ctx) const {
  auto* s = services;
  const auto& e = SettingsEntry::entry(SettingsEntryID::notesTodoList);
  if (!s || !s->store) return EmptyView();
  auto read = [s] {
    TodoAccess a;
    // Without a function to read the lists this counts as no access, the same as a reading that
    // finds none.
    a.lists = s->reminderLists ? s->reminderLists() : std::nullopt;
    a.permission = s->permission ? s->permission(PermissionKind::reminders)
                                 : PermissionState{PermissionKind::reminders, {}, std::nullopt};
    return a;
  };
  // The poll keeps a copy of the reader, which holds the services by plain pointer, so the
  // services must outlive the poll.
  auto holder = ctx.object<AccessPoll>("accessPoll", [&] {
    auto* h = new AccessPoll;
    if (s->loop) h->poll = SettingsPoll<TodoAccess>::make(*s->loop, read);
    return h;
  });
  const TodoAccess access = holder->poll ? holder->poll->value.get() : read();
  auto asked = ctx.state("asked", false);
  if (access.lists) {
    std::vector<PopUpButton<std::optional<std::string>>::Option> options;
    for (const auto& c : choices(*access.lists, stored)) options.push_back({c.value, c.title});
    auto store = s->store;
    // The menu's getter returns the value this drawing was made with. A pick goes to the store
    // alone, and shows once the row is built again with the new stored value.
    const auto current = stored;
    Binding<std::optional<std::string>> selection([current] { return current; },
                                                  [store](std::optional<std::string> v) { write(*store, v); });
    return View(SettingsRow{e.title, e.detail, std::nullopt,
                            View(PopUpButton<std::optional<std::string>>{std::move(options), selection, e.title})});
  }
  const PermissionState permission = access.permission;
  // A fix that opened nothing says so on the row, as the permission rows do.
  auto unopened = ctx.state("unopened", false);
  SettingsProblemLine problem{unopened.get() ? SettingsPermissionRows::statusText(permission, asked.get(), true)
                                             : std::string("Halvo can't see your Reminders lists."),
                              SettingsProblemLine::Fix{permission.buttonTitle(asked.get()), [s, permission, asked, unopened] {
                                                         // Read at the press, not at the drawing, so a press
                                                         // after the first request takes the other branch
                                                         // even if the permission still reads as not asked.
                                                         const bool was = asked.get();
                                                         if (permission.status.kind == PermissionState::Status::Kind::ask &&
                                                             SettingsPermissionRows::promptable(permission.kind) && !was) {
                                                           asked.set(true);
                                                           if (s->actions.requestPermission)
                                                             s->actions.requestPermission(PermissionKind::reminders);
                                                         } else if (s->actions.openPrivacyPane) {
                                                           // A pane that fails to open changes the problem
                                                           // text, and a later press that succeeds changes it
                                                           // back.
                                                           unopened.set(!s->actions.openPrivacyPane("Privacy_Reminders"));
                                                         }
                                                       }}};
  return VStack(HAlign::leading, 0,
                {View(SettingsRow{e.title, e.detail, std::nullopt, EmptyView()}), View(std::move(problem))});
}

}  // namespace halvo
