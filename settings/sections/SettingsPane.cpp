#include "settings/sections/SettingsPane.hpp"

#include "account/TeamRules.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/PasswordsSettingsPane.hpp"
#include "feedback/FeedbackBlocks.hpp"
#include "kit/controls/Settings.hpp"
#include "settings/sections/AgentSettingsRows.hpp"

namespace halvo {

using namespace ui;

namespace {

// Redraws the pane on every change notice of the store (its own writes included) and on
// every change of the screens (one connected or removed, moved, a new resolution).
struct StoreWatch {
  platform::Subscription subscription;
  platform::Subscription screens;
  platform::Subscription notches;
};

}  // namespace

View SettingsPane::pinnedBar(SettingsSection section, SettingsServices* services) {
  if (section != SettingsSection::feedback || !services || !services->feedback) return EmptyView();
  return View(FeedbackSendBar{services->feedback});
}

SettingsPaneContext SettingsPane::context() const {
  auto& store = *services->store;
  SettingsPaneContext c;
  c.opensOnHover = store.storedBool(Settings::openOnHoverKey).value_or(false);
  c.musicStyle = store.musicSettings().sides.style;
  c.parloInstalled = parloInstalled;
  c.onTeam = services->team && services->team->config.get().has_value();
  c.musicSources = store.musicSources();
  if (const auto& feedback = services->feedback) {
    c.feedback = feedback->gate.get();
    c.feedbackResult = feedback->result.get().has_value();
  }
  return c;
}

View SettingsPane::body(Ctx& ctx) const {
  if (!services || !services->store) return EmptyView();
  auto tick = ctx.state("storeTick", 0);
  auto store = services->store;
  ctx.object<StoreWatch>("storeWatch", [&] {
    auto* w = new StoreWatch;
    w->subscription = store->objectWillChange().connect([tick] { tick.modify([](int& n) { ++n; }); });
    if (services->watchDisplays) w->screens = services->watchDisplays([tick] { tick.modify([](int& n) { ++n; }); });
    // The setup and tour rows follow a notch coming or going.
    if (services->watchNotches) w->notches = services->watchNotches([tick] { tick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)tick.get();

  if (section == SettingsSection::codes) {
    auto passwords = services->passwordsSettings ? services->passwordsSettings() : nullptr;
    auto prefs = services->passwordsSettingsStore ? services->passwordsSettingsStore() : nullptr;
    if (passwords && prefs)
      return View(PasswordsSettingsPane{passwords, store, prefs, services->shortcutCenter,
                                        services->codesSync ? services->codesSync() : nullptr,
                                        services->codes ? services->codes() : nullptr, services->loop});
  }

  auto hooks = ctx.object<AgentHooksModel>("hooks", [&] {
    auto* m = new AgentHooksModel;
    m->read = services->agentHooks;
    return m;
  });
  std::vector<View> stack;
  for (const auto& item : SettingsLayout::items(section, context())) {
    const std::string identity = SettingsLayout::identity(item);
    if (item.kind == SettingsLayout::Item::Kind::block) {
      stack.push_back(row(item.entry(), hooks).id(ViewId(identity)));
      continue;
    }
    std::vector<View> content;
    for (std::size_t i = 0; i < item.rows.size(); ++i) {
      if (i > 0) content.push_back(View(SettingsRule{}));
      content.push_back(row(item.rows[i], hooks).id(ViewId(std::string(toString(item.rows[i])))));
    }
    stack.push_back(View(SettingsGroup{item.title, item.footer, item.dimmed, std::move(content)}).id(ViewId(identity)));
  }
  if (section == SettingsSection::feedback && services->feedback) {
    // The gate follows the account as the section comes on screen, and a report left
    // waiting for it goes on.
    std::weak_ptr<FeedbackModel> weak = services->feedback;
    View content = VStack(HAlign::leading, 0, std::move(stack)).onAppear([weak] {
      if (auto model = weak.lock()) model->refresh();
    });
    // The keys reach the section from any of its fields.
    return feedbackSectionKeys(std::move(content), services->feedback);
  }
  if (section == SettingsSection::agents) {
    // The hooks may have gone in or out since last time: read them as the section shows.
    // The monitor a screen sleep stopped follows the agents again while the page shows.
    std::weak_ptr<AgentHooksModel> weak = hooks;
    return VStack(HAlign::leading, 0, std::move(stack)).onAppear([weak, watch = services->watchAgents] {
      if (watch) watch();
      if (auto model = weak.lock()) model->refresh();
    });
  }
  return VStack(HAlign::leading, 0, std::move(stack));
}

}  // namespace halvo
