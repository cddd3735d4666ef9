#pragma once
// Ownership of JNI references. A local reference belongs to one thread and one native frame; a
// global reference lives until its owner releases it and works on any attached thread.

#include <jni.h>

#include <utility>

namespace ferry::platform::jni {

// The calling thread's environment (attached as a daemon when needed); null without a VM.
JNIEnv* CurrentEnv();

// One local reference, deleted when it goes out of scope. Use it in loops so conversions of
// thousands of entries never pile references up in the caller's frame.
template <class T = jobject>
class LocalRef {
 public:
  LocalRef() = default;
  LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() { reset(); }
  LocalRef(LocalRef&& o) noexcept : env_(o.env_), ref_(std::exchange(o.ref_, nullptr)) {}
  LocalRef& operator=(LocalRef&& o) noexcept {
    if (this != &o) {
      reset();
      env_ = o.env_;
      ref_ = std::exchange(o.ref_, nullptr);
    }
    return *this;
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;

  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  T release() { return std::exchange(ref_, nullptr); }
  void reset() {
    if (ref_) env_->DeleteLocalRef(ref_);
    ref_ = nullptr;
  }

 private:
  JNIEnv* env_ = nullptr;
  T ref_ = nullptr;
};

// One global reference. A copy takes a reference of its own; each is released by its holder.
class GlobalRef {
 public:
  GlobalRef() = default;
  // Takes a new global reference to obj (a local or global reference; null stays null).
  GlobalRef(JNIEnv* env, jobject obj) : ref_(obj ? env->NewGlobalRef(obj) : nullptr) {}
  ~GlobalRef() { reset(); }
  GlobalRef(const GlobalRef& o) : ref_(Copy(o.ref_)) {}
  GlobalRef& operator=(const GlobalRef& o) {
    if (this != &o) {
      reset();
      ref_ = Copy(o.ref_);
    }
    return *this;
  }
  GlobalRef(GlobalRef&& o) noexcept : ref_(std::exchange(o.ref_, nullptr)) {}
  GlobalRef& operator=(GlobalRef&& o) noexcept {
    if (this != &o) {
      reset();
      ref_ = std::exchange(o.ref_, nullptr);
    }
    return *this;
  }

  jobject get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  void reset() {
    if (!ref_) return;
    if (JNIEnv* env = CurrentEnv()) env->DeleteGlobalRef(ref_);
    ref_ = nullptr;
  }

 private:
  static jobject Copy(jobject r) {
    if (!r) return nullptr;
    JNIEnv* env = CurrentEnv();
    return env ? env->NewGlobalRef(r) : nullptr;
  }
  jobject ref_ = nullptr;
};

// Every local reference made while the frame lives is released when it ends.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity) : env_(env), pushed_(env->PushLocalFrame(capacity) == JNI_OK) {
    if (!pushed_) env_->ExceptionClear();  // OutOfMemoryError: the caller's frame is used instead
  }
  ~LocalFrame() {
    if (pushed_) env_->PopLocalFrame(nullptr);
  }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* env_;
  bool pushed_;
};

}  // namespace ferry::platform::jni
