// Kept apart from the Cloud wiring: the Drop engine's header cannot sit beside the notch's.
#include "app/CloudWiring.hpp"
#include "app/DropWiring.hpp"
#include "drop/engine/DropEngine.hpp"

namespace halvo {

void listenForCloudApprovalHints(CloudServices& cloud, DropLiveEngine& drop) {
  cloud.listenForApprovalHints(drop.engine().cloudApprovalHints());
}

}  // namespace halvo
