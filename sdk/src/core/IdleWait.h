// How long the worker, with nothing to deliver, waits before it looks at the
// buffer again. While reports keep coming it looks by itself every
// kPollMs, so Post() does not have to wake it: waking another thread is a
// system call that can cost tens of microseconds (more under Wine), which
// the game's frame would pay. After kQuietMs without a report it sleeps
// until a Post() wakes it, so an idle game costs nothing.
#pragma once

#include <cstdint>

namespace zarnic {

inline constexpr std::uint32_t kPollMs = 20;
inline constexpr std::uint32_t kQuietMs = 10000;
inline constexpr std::uint32_t kUntilWoken = 0xFFFFFFFFu;

inline std::uint32_t IdleWaitMs(std::uint64_t ms_since_last_post) {
  return ms_since_last_post < kQuietMs ? kPollMs : kUntilWoken;
}

}  // namespace zarnic
