/*
 * Chooses what the music kind shows: the Now page while the manager has an active session,
 * otherwise an empty state with pills that launch players. The empty state derives its sentence
 * and action from the manager's trouble, and both branches watch the manager's notice and pass it
 * to sayMusicNotice, which keeps the same one from being said twice.
 */
#include "music/screens/MusicScreen.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

View LaunchPlayerPill::body(Ctx&) const {
  std::vector<View> items;
  if (player.icon) items.push_back(Image(player.icon, true, ContentMode::fit).frame(14, 14));
  items.push_back(Text(named ? player.name : "Open " + player.name).font(Font::system(12, Font::semibold)).lineLimit(1));
  View label = kitChip(HStack(VAlign::center, 5, std::move(items)).foregroundColor(Palette::ink), style, std::nullopt)
                   .modifier(HoverFill{style.shape(), Palette::fill, Palette::fillStrong})
                   .contentShape(style.shape());
  return Button(label, action)
      .buttonStyle(PressStyle{0.94})
      .help("Open " + player.name)
      // Read as its text: "Open Spotify", or the bare name where the pill shows it so.
      .accessibilityLabel(named ? player.name : "Open " + player.name);
}

SurfaceState MusicScreenEmpty::state(MusicManager& music) {
  const auto t = music.trouble.get();
  if (t && t->kind == MusicTrouble::Kind::automationDenied) {
    // This action keeps a plain pointer, which is valid only while the manager lives. The body
    // below replaces it with a weak one before the state is drawn.
    MusicManager* m = &music;
    return {SurfaceState::Kind::needsPermission, Glyph::permission, t->message(),
            SurfaceState::Action{"Open Privacy Settings", [m] { m->openAutomationSettings(); }}};
  }
  // Trouble of another kind than a refused permission also lands here, so it shows the ordinary
  // invitation to play something.
  return {SurfaceState::Kind::empty, Glyph::music, "Play something in Music, Spotify or a browser and it shows up here.",
          std::nullopt};
}

View MusicScreenEmpty::body(Ctx&) const {
  auto m = services.music;
  auto st = state(*m);
  // The action holds the manager weakly, as every view's action does.
  if (st.action) {
    std::weak_ptr<MusicManager> weak = m;
    st.action->perform = [weak] {
      if (auto mm = weak.lock()) mm->openAutomationSettings();
    };
  }
  std::vector<View> items{View(SurfaceStateView{st, SurfaceStateView::Layout::regular, std::nullopt})};
  const auto& players = m->launchablePlayers();
  // The pills are left out while permission is needed, so the settings button is the one thing
  // offered.
  if (st.kind != SurfaceState::Kind::needsPermission && !players.empty()) {
    std::weak_ptr<MusicManager> weak = m;
    std::vector<View> pills;
    for (const auto& p : players)
      pills.push_back(View(LaunchPlayerPill{p, false, [weak, p] {
                                              if (auto mm = weak.lock()) mm->launch(p);
                                            }})
                          .id(p.id));
    items.push_back(HStack(VAlign::center, 8, std::move(pills)));
  }
  auto say = services.say;
  return VStack(HAlign::center, 10, std::move(items))
      .frame(FrameSpec().maxWidth(infinity).minHeight(210))
      .onChange<std::optional<MusicNotice>>(m->notice.get(),
                                            [weak = std::weak_ptr<MusicManager>(m), say](const auto&, const auto& now) {
                                              if (auto mm = weak.lock()) sayMusicNotice(*mm, now, say);
                                            });
}

View MusicScreen::body(Ctx&) const {
  if (services.music->hasActiveSession.get())
    return View(NowPageBody{services}).frame(std::nullopt, kPageHeight).padding(-kSpread);
  return MusicScreenEmpty{services};
}

}  // namespace halvo
