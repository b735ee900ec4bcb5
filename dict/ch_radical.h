// The 214 Kangxi radicals.
#pragma once

#include <cstdint>

constexpr int KX_RADICAL_COUNT = 214;

// The unified ideograph of Kangxi radical n (1..214); a number outside that
// range reports the generic error "NthKXRadical" and gives radical 1.
uint32_t NthKXRadical(int n);
// The stroke count of radical n (1..214), 0 outside.
int KXRadicalStrokes(int n);
