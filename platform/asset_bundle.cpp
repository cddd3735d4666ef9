#include "ferry/platform/asset_bundle.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"

namespace ferry::platform {
namespace {

constexpr std::string_view kMagic = "FERRYBUNDLE1\n";
constexpr int kMaxDepth = 64;  // downloaded content: keep recursion bounded

// Checks one object and, by recursion, its subtree. The root has depth 0, so depth 64 is the last
// one accepted and a node at depth 65 fails the whole tree. The component and child lists may be
// absent, but when present they must be arrays.
bool ValidNode(const Json& node, int depth, std::string* error) {
  if (depth > kMaxDepth) {
    if (error) *error = "object tree nested too deeply";
    return false;
  }
  // The order matters: operator[] on a const object needs the key to exist, so contains() has to
  // come first.
  if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) {
    if (error) *error = "object without a name";
    return false;
  }
  if (auto it = node.find("components"); it != node.end()) {
    // The comma expression stores the text when error is non-null; the result is false either way.
    if (!it->is_array()) return error && (*error = "components is not a list", false);
    for (const auto& c : *it)
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
        return error && (*error = "component without a type", false);
  }
  if (auto it = node.find("children"); it != node.end()) {
    if (!it->is_array()) return error && (*error = "children is not a list", false);
    for (const auto& child : *it)
      if (!ValidNode(child, depth + 1, error)) return false;
  }
  return true;
}

GameObject* Build(const Json& node, GameObject* parent) {
  GameObject* obj = GameObject::Create(node["name"].get<std::string>(), parent);
  bool active = node.value("active", true);
  // Build hidden so that every component sees its fields before Awake; activate at the end.
  obj->SetActive(false);
  // Anything other than exactly three numbers leaves the scale as the object was created with.
  if (auto s = node.find("scale"); s != node.end() && s->is_array() && s->size() == 3 &&
                                   (*s)[0].is_number() && (*s)[1].is_number() && (*s)[2].is_number())
    obj->localScale = {(*s)[0].get<float>(), (*s)[1].get<float>(), (*s)[2].get<float>()};
  if (auto comps = node.find("components"); comps != node.end()) {
    for (const auto& c : *comps) {
      const std::string type = c["type"].get<std::string>();
      Component* comp = obj->AddComponent(type);
      if (!comp) {
        Log::Error("The referenced script (" + type + ") on this object '" + obj->name() + "' is missing!");
        continue;
      }
      if (auto* s = dynamic_cast<SerializedFields*>(comp)) {
        static const Json kEmpty = Json::object();
        auto f = c.find("fields");
        // Called even when the template stores no fields, then with an empty object, so a
        // component can count on the call.
        s->ReadFields(f != c.end() ? *f : kEmpty);
      }
    }
  }
  // The children come before this object's own flag is restored, so its subtree is complete by
  // then.
  if (auto kids = node.find("children"); kids != node.end())
    for (const auto& child : *kids) Build(child, obj);
  obj->SetActive(active);
  return obj;
}

}  // namespace

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::span<const uint8_t> bytes, std::string* error) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (all.substr(0, kMagic.size()) != kMagic) {
    if (error) *error = "not an asset bundle";
    return nullptr;
  }
  auto doc = ParseJson(all.substr(kMagic.size()));
  if (!doc) {
    if (error) *error = doc.error().text;
    return nullptr;
  }
  if (!doc->is_object() || !(*doc)["templates"].is_array()) {
    if (error) *error = "asset bundle without templates";
    return nullptr;
  }
  auto bundle = std::shared_ptr<AssetBundle>(new AssetBundle());
  bundle->name_ = doc->value("name", std::string{});
  for (const auto& t : (*doc)["templates"]) {
    if (!ValidNode(t, 0, error)) return nullptr;
    bundle->templates_.push_back({t["name"].get<std::string>(), t});
  }
  return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::string* error) {
  // A folder opens as a stream on Linux and throws at the first read; it is no bundle either.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "cannot open " + path + " (not a file)";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    if (error) *error = "cannot read " + path + ": " + e.what();
    return nullptr;
  }
  return LoadFromMemory(bytes, error);
}

std::vector<uint8_t> AssetBundle::Write(const std::string& bundleName, const std::vector<Json>& templates) {
  Json doc = Json::object();
  doc["name"] = bundleName;
  doc["templates"] = templates;
  std::string text = std::string(kMagic) + DumpJson(doc, true);
  return {text.begin(), text.end()};
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (const auto& t : templates_) out.push_back(t.name);
  return out;
}

// The result points into the bundle's own list, so it is valid only while the bundle lives. Among
// duplicate names the first one stored wins.
const ObjectTemplate* AssetBundle::LoadAsset(std::string_view name) const {
  for (const auto& t : templates_)
    if (t.name == name) return &t;
  return nullptr;
}

GameObject* Instantiate(const ObjectTemplate& tmpl, GameObject* parent) { return Build(tmpl.node, parent); }

std::shared_ptr<AssetBundle> DownloadHandlerAssetBundle::assetBundle(std::string* error) {
  if (!parsed_) {
    // Set before parsing, so a failure is remembered as well and later calls report the same
    // error. The first call must therefore wait until the body is complete.
    parsed_ = true;
    bundle_ = AssetBundle::LoadFromMemory(data(), &error_);
  }
  if (!bundle_ && error) *error = error_;
  return bundle_;
}

}  // namespace ferry::platform
