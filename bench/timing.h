/*
 * Timing helpers: elapsed time in fractional milliseconds, and the median of a sorted copy, upper
 * middle for even counts.
 */
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

inline double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline double medianOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}
