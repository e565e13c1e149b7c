#pragma once
// Window snapping: the snapper that drags other programs' windows onto the notch's
// layouts, its moves off the loop, and its Accessibility trust read again as the program
// comes to the front.
namespace halvo::app {

struct DesktopBuild;

// Made after the notches it opens; goes in the slot the picker, the first run and the
// setup card find it through.
void wireWindowSnapper(DesktopBuild& b);

}  // namespace halvo::app
