#include "launch/hot_update_config.h"

#include <algorithm>
#include <utility>

namespace Framework::Inner {

File2MD5Code::File2MD5Code(std::string name, std::string md5)
    : fileName(std::move(name)), md5Code(std::move(md5)) {}

AssetHotUpdateData* HotUpdateConfig::GetAssetHotUpdateData(std::string_view packName) {
  auto it = std::find_if(AllNormalAssets.begin(), AllNormalAssets.end(),
                         [&](const AssetHotUpdateData& a) { return a.AssetName == packName; });
  return it == AllNormalAssets.end() ? nullptr : &*it;
}

const AssetHotUpdateData* HotUpdateConfig::GetAssetHotUpdateData(std::string_view packName) const {
  return const_cast<HotUpdateConfig*>(this)->GetAssetHotUpdateData(packName);
}

AssetHotUpdateData& HotUpdateConfig::AddNewAssetHotUpdateData(std::string_view packName) {
  AssetHotUpdateData& entry = AllNormalAssets.emplace_back();
  entry.AssetName = std::string(packName);
  return entry;
}

void HotUpdateConfig::SetBundleFolderName(std::string_view packName, std::string folderName) {
  AssetHotUpdateData* entry = GetAssetHotUpdateData(packName);
  if (!entry) throw NullReferenceError(std::string(packName) + " AssetHotUpdateData not exist in config.");
  entry->FolderName = std::move(folderName);
}

void HotUpdateConfig::SetFileMD5Codes(std::string_view packName, std::vector<File2MD5Code> allMD5Codes) {
  AssetHotUpdateData* entry = GetAssetHotUpdateData(packName);
  if (!entry) entry = &AddNewAssetHotUpdateData(packName);
  entry->MD5Codes = std::move(allMD5Codes);
}

bool HotUpdateConfig::RemoveAsset(std::string_view packName) {
  auto it = std::find_if(AllNormalAssets.begin(), AllNormalAssets.end(),
                         [&](const AssetHotUpdateData& a) { return a.AssetName == packName; });
  if (it == AllNormalAssets.end()) return false;
  AllNormalAssets.erase(it);
  return true;
}

bool HotUpdateConfig::Read(std::string_view text, HotUpdateConfig& out, std::string* error) {
  return ferry::platform::FromJson(text, out, error);
}

std::string HotUpdateConfig::ToCompactJson() const { return ferry::platform::ToJson(*this, false); }

std::string HotUpdateConfig::ToIndentedJson() const { return ferry::platform::ToJson(*this, true); }

}  // namespace Framework::Inner
