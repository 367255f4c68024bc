// Gains in decibels, as the mixer's knob reads, and the factors they multiply a level by.
#pragma once

#include <cmath>

namespace sndshow {

inline double factor_of_db(double db)
{
    return std::pow(10.0, db / 20.0);
}

}  // namespace sndshow
