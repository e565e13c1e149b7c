#pragma once
// The newcomer's side of the notches: the setup card in the welcome, the one memory of the
// permissions asked for, and the first-run card with its picks, agents and snapping.
namespace halvo::app {

struct DesktopBuild;

// The welcome card's content while a setup runs in it (none without the settings).
void wireSetupCard(DesktopBuild& b);
// The permission guide the launch started, else one made and started here; the snapper's
// and the controls' fixes find it through the desktop's slot.
void wirePermissionGuide(DesktopBuild& b);
// The first-run card over the pages' openings: its picks build Home and ask for their
// access, its agents, snapping, the tour after it.
void wireFirstRunCard(DesktopBuild& b);

}  // namespace halvo::app
