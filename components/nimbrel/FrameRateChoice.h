// The frame rate a user chose for capture devices: NIMBREL_FRAME_RATE in the environment
// (frames a second, from 1 to 120, for example "30" or "29.97"). A host chooses among the
// rates the proxy lists, so with a choice made each size lists only the offered rate nearest
// to it, and the listing is then what the device delivers whatever the host's own preference.
// The built-in test pattern can run at any rate and offers the chosen one exactly.
// Threads: any; the environment is read when a device is opened.
#pragma once

#include <optional>
#include <vector>

#include "components/nimbrel/CaptureDevice.h"

inline constexpr double kMinChosenRate = 1.0;
inline constexpr double kMaxChosenRate = 120.0;

// The chosen rate; nothing when NIMBREL_FRAME_RATE is not set or not a rate in range.
std::optional<double> ChosenFrameRate();

// `offered` as a host may choose from it: all of it without a choice, else its interval whose
// rate is nearest to the choice (the earlier one on a tie).
std::vector<FrameInterval> OfferedIntervals(const std::vector<FrameInterval>& offered,
                                            std::optional<double> chosen);

// `rate` as an interval, in thousandths of a frame a second (15: 1000/15000 s).
FrameInterval IntervalOfRate(double rate);
