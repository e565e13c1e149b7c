#pragma once
// The weather widget's ask that the next weather screen open with its place card up.

namespace halvo {

class WeatherPlaceRequest {
 public:
  // Process-wide on purpose: the widget and whichever weather screen shows next meet here,
  // on the main thread, with nothing between them to carry it.
  static WeatherPlaceRequest& shared() {
    static WeatherPlaceRequest request;
    return request;
  }
  bool pending = false;
  // Reads the ask and clears it.
  bool take() {
    const bool was = pending;
    pending = false;
    return was;
  }
};

}  // namespace halvo
