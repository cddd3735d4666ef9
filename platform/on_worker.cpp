#include "ferry/platform/on_worker.h"

#include <string>

#include "ferry/platform/engine.h"
#include "ferry/platform/worker_pool.h"

namespace ferry::platform {

void WorkerCall::Start(TaskFrame h, std::shared_ptr<WorkerCall> call) {
  Engine& engine = Engine::Get();
  TaskState& wait = engine.Tasks().BeginWait(h, WaitKind::Worker);
  // The engine's count, not the scheduler's: a wait begun in a frame's Update still ends in a
  // later frame when the call ends before that frame's tasks resume.
  wait.frame = engine.frameCount();
  wait.op = call;
  if (!Workers().Submit([call] { call->Run(); })) call->Run();
}

Error WorkerCall::CaughtException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error::Of(ErrorCategory::Exception, ExceptionCode::Standard, e.what());
  } catch (...) {
    return Error::Of(ErrorCategory::Exception, ExceptionCode::Other, "an exception that is not a std::exception");
  }
}

bool WorkerCall::Begin() {
  std::lock_guard lock(mutex_);
  if (stage_ == Stage::Abandoned) return false;
  stage_ = Stage::Running;
  return true;
}

void WorkerCall::End() {
  {
    std::lock_guard lock(mutex_);
    stage_ = Stage::Ended;
    done_.store(true, std::memory_order_release);
  }
  ended_.notify_all();
  Engine::Get().Wake();
}

bool WorkerCall::Abandon() {
  std::unique_lock lock(mutex_);
  if (stage_ == Stage::Queued) {
    stage_ = Stage::Abandoned;
    return true;
  }
  // Running: its function may be reading the task's frame, which goes when this returns.
  ended_.wait(lock, [this] { return stage_ != Stage::Running; });
  return false;
}

}  // namespace ferry::platform
