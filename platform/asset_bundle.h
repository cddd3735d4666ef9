#pragma once
// Asset bundles: named object templates in one file (format in docs/asset-bundle-format.md).
// A template is a tree of objects with components named by their registered type; instantiating
// it builds the tree in the active scene through the engine's component-type registry, so types
// registered by the game's code module come to life.
//
// Main thread. A bundle is immutable once loaded.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ferry/platform/component.h"
#include "ferry/platform/json.h"
#include "ferry/platform/web_request.h"

namespace ferry::platform {

class GameObject;

// A component that takes its serialised fields from the template.
class SerializedFields {
 public:
  virtual ~SerializedFields() = default;
  virtual void ReadFields(const Json& fields) = 0;
};

struct ObjectTemplate {
  std::string name;
  Json node;  // the object, as stored
};

class AssetBundle {
 public:
  static std::shared_ptr<AssetBundle> LoadFromMemory(std::span<const uint8_t> bytes, std::string* error = nullptr);
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::string* error = nullptr);
  // The bytes of a bundle holding these root objects (each a template).
  static std::vector<uint8_t> Write(const std::string& bundleName, const std::vector<Json>& templates);

  const std::string& name() const { return name_; }
  std::vector<std::string> GetAllAssetNames() const;
  // Null when the bundle has no template of that name.
  const ObjectTemplate* LoadAsset(std::string_view name) const;

 private:
  std::string name_;
  std::vector<ObjectTemplate> templates_;
};

// Builds the template's tree (below parent, or as a root of the active scene). Components of
// unknown types are logged and left out; the rest of the tree is still built.
GameObject* Instantiate(const ObjectTemplate& tmpl, GameObject* parent = nullptr);

// Collects the body and reads it as a bundle once the request is done.
class DownloadHandlerAssetBundle : public DownloadHandlerBuffer {
 public:
  // Main thread, after the request ended successfully; null (and the reason) when unreadable.
  std::shared_ptr<AssetBundle> assetBundle(std::string* error = nullptr);

 private:
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
  bool parsed_ = false;
};

}  // namespace ferry::platform
