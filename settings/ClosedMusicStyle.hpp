#pragma once
// How music shows on the closed notch in the older, single-choice form: the four styles
// the notch panel's picker draws, and the fallback of the music keys while they are unset.
namespace halvo {

enum class ClosedMusicStyle { twinCircles, progressRing, bareEqualizer, miniTransport };

}  // namespace halvo
