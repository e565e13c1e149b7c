#pragma once
// What the developer views do outside the notch (bring an agent's terminal forward, open a
// page, connect a host, open ~/.ssh/config, a haptic tick), read from the environment so a
// view rendered outside the launched application opens nothing: there each action refuses
// with one log line. Also the small pieces those views share: the round row button, a
// widget face's title line, and the probe that records named controls' frames.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "features/agents/AgentSessionList.hpp"
#include "features/agents/TerminalJumper.hpp"
#include "features/hosts/HostsStore.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/SurfaceState.hpp"
#include "ui/View.hpp"

namespace halvo {

struct DevActs {
  using Connected = std::function<void(const HostsStore::ConnectResult&)>;
  std::function<void(const TerminalJumper::Target&, std::function<void(bool)> completion)> jump;
  std::function<void(const std::string& url)> open;
  // Hands the result to `done` on the main loop.
  std::function<void(const HostEntry& entry, HostsStore& store, Connected done)> connect;
  std::function<void(HostsStore& store)> openSSHConfig;
  std::function<void()> tick;

  // What the live bundle reaches: whether the process is the launched application (read
  // at every call), the desktop's opener, and the terminal jump.
  struct Seams {
    std::function<bool()> isLive;
    std::function<bool(const std::string& urlOrPath)> openWithDesktop;
    std::function<void(const TerminalJumper::Target&, std::function<void(bool)>)> bringForward;
    std::function<void(const std::string& line)> log;
  };
  static DevActs live(Seams seams);
  // Every action refuses, as the live bundle does outside the launched application.
  static DevActs refusing();
};

struct DevProbe {
  std::map<std::string, ui::Rect> frames;  // global coordinates
};

namespace devenv {
inline const ui::EnvKey<DevActs> devActs{"devActs", DevActs::refusing()};
inline const ui::EnvKey<std::shared_ptr<HostsStore>> hostsStore{"hostsStore", nullptr};
inline const ui::EnvKey<std::shared_ptr<DevProbe>> devProbe{"devProbe", nullptr};
}  // namespace devenv

// Records the view's frame under `name` while it is on screen, when the environment holds
// a probe; otherwise the view is unchanged.
struct DevProbeMark {
  std::string name;
  bool operator==(const DevProbeMark&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

struct DevRowButton {
  Glyph glyph = Glyph::pencil;
  std::string label;
  bool isOn = false;
  bool isEnabled = true;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// A session's title line: the agent's short name, then " · " and the project in regular
// weight and the secondary ink; 12-point semibold, one line cut at the tail.
struct AgentSessionTitle {
  AgentSession session;
  static HalvoType style();
  ui::View body(ui::Ctx& ctx) const;
};

// The light band of the shared loop clock running across a line's glyphs; the base text
// alone while the loop is stopped.
struct AgentLineShimmer {
  std::string text;
  ui::View body(ui::Ctx& ctx) const;
};

// A session's status line, one line cut at the tail: shimmering while the session works,
// else in `ink`.
struct AgentSessionLine {
  std::string text;
  PaletteColor ink = Palette::inkSecondary;
  bool working = false;
  static HalvoType style();
  ui::View body(ui::Ctx& ctx) const;
};

struct FaceLabelLine {
  WidgetLabel label;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
