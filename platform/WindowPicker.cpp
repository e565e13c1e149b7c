/*
 * Plays the picker from memory: it records the captures asked for, answers them with a preset
 * error or a plain white still, and passes the user's scripted answers on to the registered
 * observers.
 */
#include "platform/WindowPicker.hpp"

#include <algorithm>

namespace halvo::platform {

void MemoryWindowPicker::addObserver(Observer& observer) {
  // A second registration is ignored, so an observer hears each answer once.
  if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) observers_.push_back(&observer);
}

void MemoryWindowPicker::removeObserver(Observer& observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

Result<PickedStill, PickerError> MemoryWindowPicker::capture(const PickedContent&, int width, int height) {
  // Recorded before the error check, so failed captures are listed too.
  captures.emplace_back(width, height);
  if (captureError) return std::unexpected(*captureError);
  PickedStill still;
  still.width = width;
  still.height = height;
  still.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFF);
  return still;
}

void MemoryWindowPicker::choose(const PickedContent& content) {
  // Loops over a copy, so a callback may add or remove observers without invalidating the
  // iteration.
  for (Observer* o : std::vector<Observer*>(observers_)) o->pickerChose(content);
}

void MemoryWindowPicker::cancel() {
  for (Observer* o : std::vector<Observer*>(observers_)) o->pickerCancelled();
}

void MemoryWindowPicker::failToStart(const PickerError& error) {
  for (Observer* o : std::vector<Observer*>(observers_)) o->pickerFailedToStart(error);
}

}  // namespace halvo::platform
