#pragma once
// Something a frame task can await: it completes off the frame task's control and is polled
// once per frame on the main thread. Web requests, scene loads and bundle loads derive from it.

namespace ferry::platform {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // Main thread. True once the operation has ended (successfully or not).
  virtual bool IsDone() const = 0;
};

}  // namespace ferry::platform
