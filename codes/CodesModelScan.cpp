#include "codes/CodesModel.hpp"

namespace halvo {

void CodesModel::forgetImport() {
  scanBatch = std::nullopt;
  batchParts.clear();
  if (vault) vault->forgetImport();  // the vault logs that the parts read were dropped
}

void CodesModel::resumeScan(int run) {
  if (scanRun != run || !route().isAdd(AddStep::Kind::scan)) return;
  seams.start(scanPass(run));
}

platform::Task<void> CodesModel::scanPass(int run) {
  // The pass itself comes with the screen scan.
  (void)run;
  co_return;
}

void CodesModel::returnFromSystemPanel(bool steppedAside) {
  if (!steppedAside || !seams.surface) return;
  if (seams.surface() == std::optional<bool>(false))
    seams.log("Halvo Codes: a system panel finished but the notch could not open to show it");
}

}  // namespace halvo
