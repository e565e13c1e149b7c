#pragma once
// The family's siblings at launch: Vidlo's recorder monitor, then Parlo's, then the
// meetings' auto-record over it (stopped at quit); and the delegate's inbox of the notes the
// siblings send, which land at the top of the quick notes, listening from its launch step.
#include <memory>

#include "platform/Signal.hpp"

namespace halvo {
class ParloAutoRecord;
}  // namespace halvo

namespace halvo::app {

class AppCore;

class SiblingsWiring {
 public:
  explicit SiblingsWiring(AppCore& core);
  ~SiblingsWiring();
  SiblingsWiring(const SiblingsWiring&) = delete;
  SiblingsWiring& operator=(const SiblingsWiring&) = delete;

 private:
  void startAutoRecord();
  void startNotesInbox();

  AppCore& core_;
  std::shared_ptr<ParloAutoRecord> parloAuto_;
  platform::Subscription autoRecordSetting_;
};

struct DesktopBuild;

// The recorders' transports and pages over their monitors, the auto-record and the doors;
// the gallery's previews of the recorders' widgets follow an install or removal (none
// without the stage's feeds).
void wireRecorderScreens(DesktopBuild& b);

}  // namespace halvo::app
