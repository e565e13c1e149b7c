#pragma once
// The fallback backend: the MPRIS reader in this process, asked again every 3 seconds,
// its changes (PropertiesChanged, NameOwnerChanged) heard as they come.
#include <functional>
#include <memory>

#include "music/AdapterStream.hpp"
#include "music/MprisReader.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

inline constexpr std::chrono::milliseconds kScriptingPoll{3000};

class ScriptingBackend final : public MediaBackend {
 public:
  ScriptingBackend(platform::DBus& bus, platform::RunLoop& loop, platform::Executor& worker, platform::Http* http);
  ~ScriptingBackend() override;
  void start(std::function<void(MediaSnapshot)> onUpdate);
  std::string name() const override { return "applescript"; }
  void stop() override;
  void send(MediaCommand command) override;
  void seek(double seconds) override;
  void refresh() override;
  MprisReader& reader() { return reader_; }

 private:
  platform::RunLoop& loop_;
  MprisReader reader_;
  AdapterStream stream_;
  std::function<void(MediaSnapshot)> onUpdate_;
  // The player and track of the last snapshot given out: the one shown, where commands go.
  std::string shownPlayer_, shownTrack_;
  platform::WorkItem poll_;
  bool stopped_ = false;
};

}  // namespace halvo
