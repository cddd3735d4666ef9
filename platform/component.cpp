/*
 * Carries out a component's own share of its life: switching on and off, running frame tasks and
 * answering named messages. Tasks go to the engine's shared scheduler with the component as owner,
 * which is what lets them be stopped together.
 */
#include "ferry/platform/component.h"

#include <cxxabi.h>

#include <cstdlib>

#include "ferry/platform/engine.h"
#include "ferry/platform/game_object.h"

namespace ferry::platform {

std::string DemangledTypeName(const std::type_info& type) {
  int status = 0;
  char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string full = (status == 0 && raw) ? raw : type.name();
  std::free(raw);
  // Drop namespaces of the outermost name only; template arguments keep theirs.
  size_t end = full.find('<');
  // Searching backwards from the '<' turns "a::Foo<b::Bar>" into "Foo<b::Bar>"; a search from the
  // end would cut inside the argument.
  size_t cut = full.rfind("::", end == std::string::npos ? std::string::npos : end);
  return cut == std::string::npos ? full : full.substr(cut + 2);
}

Component::~Component() { Engine::Get().Tasks().StopAllOf(this); }

std::string Component::TypeName() const { return DemangledTypeName(typeid(*this)); }

bool Component::isActiveAndEnabled() const {
  return enabled_ && object_ && object_->activeInHierarchy() && !destroyed_;
}

// enableNotified_ keeps the callbacks paired: OnDisable runs only after an OnEnable. It changes
// before the callback, so a nested SetEnabled sees the new state. On an inactive object only
// enabled_ changes.
void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!object_ || !object_->activeInHierarchy() || destroyed_) return;
  if (enabled && !enableNotified_) {
    enableNotified_ = true;
    OnEnable();
  } else if (!enabled && enableNotified_) {
    enableNotified_ = false;
    OnDisable();
  }
}

TaskHandle Component::StartCoroutine(FrameTask task) {
  return Engine::Get().Tasks().Start(std::move(task), this);
}

void Component::StopCoroutine(const TaskHandle& handle) { handle.Stop(); }

void Component::StopAllCoroutines() { Engine::Get().Tasks().StopAllOf(this); }

void Component::RegisterMessageHandler(std::string name, MessageHandler handler) {
  messageHandlers_[std::move(name)] = std::move(handler);
}

bool Component::HandleMessage(const std::string& name, const std::string& payload) {
  auto it = messageHandlers_.find(name);
  if (it == messageHandlers_.end() || destroyed_) return false;
  auto handler = it->second;  // the handler may replace itself
  handler(payload);
  return true;
}

}  // namespace ferry::platform
