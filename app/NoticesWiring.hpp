#pragma once
// The notice cards the open notch lands on (the codes card, the passwords first run, the
// how-found question and the review), with what they reach outside.
namespace halvo::app {

struct DesktopBuild;

void wireNoticeCards(DesktopBuild& b);

}  // namespace halvo::app
