#pragma once

// Short helpers of the translated modules that work on 32-bit guest words: the signed and
// unsigned reading of a word, a register's low word read and written through the routine's
// GuestCode, and the two 96-byte frames that save s0 to s7 and ra (and fp), the prologues of the
// game's routines that keep eight (or nine) values across their calls. A module takes them with
// `using namespace translation_words;` inside its own unnamed namespace.

#include <cstdint>

#include "guest/translation_kit.h"

namespace hq7::translation_words {

constexpr std::int32_t sw(std::uint32_t word) { return static_cast<std::int32_t>(word); }
constexpr std::uint32_t uw(std::int32_t value) { return static_cast<std::uint32_t>(value); }

inline std::uint32_t w(GuestCode& g, int reg) { return g.context().w(reg); }
inline void set(GuestCode& g, int reg, std::uint32_t value) { g.context().set_w(reg, value); }

inline constexpr GuestFrame kEightSavedFrame{96,
                                             {{kS0, 16},
                                              {kS1, 24},
                                              {kS2, 32},
                                              {kS3, 40},
                                              {kS4, 48},
                                              {kS5, 56},
                                              {kS6, 64},
                                              {kS7, 72},
                                              {kRa, 80}}};

inline constexpr GuestFrame kEightSavedWithFpFrame{96,
                                                   {{kS0, 16},
                                                    {kS1, 24},
                                                    {kS2, 32},
                                                    {kS3, 40},
                                                    {kS4, 48},
                                                    {kS5, 56},
                                                    {kS6, 64},
                                                    {kS7, 72},
                                                    {kFp, 80},
                                                    {kRa, 88}}};

}  // namespace hq7::translation_words
