#pragma once
// Whether a first run has the panel: any opening of it shows the run's card. Main thread only.

namespace halvo {

class NotchViewModel;

bool firstRunHolds(const NotchViewModel& panel);

}  // namespace halvo
