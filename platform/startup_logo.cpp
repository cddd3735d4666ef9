/*
 * Holds one process-wide stop flag, atomic so threads can set and read it without locking.
 */
#include "ferry/platform/startup_logo.h"

#include <atomic>

namespace ferry::platform::StartupLogo {

namespace {
std::atomic<bool> g_stop{false};
}

void RequestStop() { g_stop = true; }
bool StopRequested() { return g_stop; }
void Rearm() { g_stop = false; }

}  // namespace ferry::platform::StartupLogo
