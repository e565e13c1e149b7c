// Kept apart from the Cloud wiring: the Drop engine's header cannot sit beside the notch's.
#include "app/CloudWiring.hpp"
#include "app/DropWiring.hpp"
#include "drop/engine/DropEngine.hpp"

namespace halvo {

void listenForCloudApprovalHints(CloudServices& cloud, DropLiveEngine& drop) {
  cloud.listenForApprovalHints(drop.engine().cloudApprovalHints());
}

platform::Subscription listenForSyncHints(DropLiveEngine& drop, std::function<void()> heard) {
  return drop.engine().syncHints().connect(std::move(heard));
}

}  // namespace halvo
