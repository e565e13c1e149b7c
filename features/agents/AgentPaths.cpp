/*
 * Works out where the agents' files and the program's own folder lie, from environment variables
 * and the platform's application-support path. fromEnvironment settles the home first, since the
 * Copilot home is resolved against it, and treats a variable that is empty like one that is unset.
 * Only ensureApprovalsFolder writes to disk.
 */
#include "features/agents/AgentPaths.hpp"

#include <system_error>

#include "platform/Paths.hpp"

namespace halvo {

std::filesystem::path AgentPaths::copilotHomeFrom(const std::filesystem::path& home,
                                                  const std::optional<std::string>& variable) {
  if (variable && !variable->empty()) {
    const std::string& v = *variable;
    if (v == "~") return home;
    // The slash goes with the tilde, because a right-hand side that starts with one would replace
    // home; "~/cp" gives home/cp.
    if (v.starts_with("~/")) return home / v.substr(2);
    return std::filesystem::path(v);
  }
  return home / ".copilot";
}

std::filesystem::path AgentPaths::appSupportFrom(const std::filesystem::path& applicationSupport) {
  auto p = applicationSupport;
  // A trailing slash leaves the filename empty, so "/x/Halvo/" first becomes "/x/Halvo" and gets
  // no second folder.
  if (p.filename().empty()) p = p.parent_path();
  if (p.filename() == "Halvo") return p;
  return p / "Halvo";
}

AgentPaths AgentPaths::fromEnvironment(
    const platform::Paths& paths,
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
  AgentPaths out;
  const auto home = environment ? environment("HOME") : std::nullopt;
  out.homeDirectory = home && !home->empty() ? std::filesystem::path(*home) : std::filesystem::path("/");
  out.appSupport = appSupportFrom(paths.applicationSupport());
  out.copilotHome = copilotHomeFrom(out.homeDirectory, environment ? environment("COPILOT_HOME") : std::nullopt);
  // An AppImage runs from a mount that goes with the process: the image itself stays.
  if (auto image = environment ? environment("APPIMAGE") : std::nullopt; image && !image->empty()) {
    out.payloadReader = *image;
  } else {
    std::error_code ec;
    // When the link can't be read the path comes back empty, and payloadReader with it.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // A program replaced on disk while it runs reads "<path> (deleted)"; the path is the new one.
    if (constexpr std::string_view gone = " (deleted)"; exe.ends_with(gone)) exe.resize(exe.size() - gone.size());
    out.payloadReader = exe;
  }
  return out;
}

void AgentPaths::ensureApprovalsFolder() const {
  std::error_code ec;
  std::filesystem::create_directories(approvalsFolder(), ec);
}

}  // namespace halvo
