#pragma once
// The desktop's opener (xdg-open) run for one URL or path. It gives up within moments
// where no program takes the link (no browser, no file manager, a browser that refuses to
// start), so an open waits that long for its verdict instead of calling every start a
// success; an opener still running then has handed the link on and is taken as opened.
#include <chrono>
#include <string>

namespace halvo::platform {

// How long an open waits for the opener to end before taking it as started.
inline constexpr std::chrono::milliseconds kOpenerVerdictWait{800};

// Runs `program target` (a bare name is looked up in $PATH); false when it could not start
// or ended unsuccessfully within `wait`. The opener is reaped whenever it ends.
bool runDesktopOpener(const std::string& program, const std::string& target,
                      std::chrono::milliseconds wait = kOpenerVerdictWait);

}  // namespace halvo::platform
