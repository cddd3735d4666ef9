/*
 * Marks the operation done before waking the frame loop, which must find it done.
 */
#include "ferry/platform/worker_done.h"

#include "ferry/platform/engine.h"

namespace ferry::platform {

void WorkerDone::Finish() {
  done_.store(true, std::memory_order_release);
  Engine::Get().Wake();
}

}  // namespace ferry::platform
