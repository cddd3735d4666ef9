#pragma once
// The file-system adapter of every platform of this build. Paths are plain file-system paths,
// except that the package asset folder may be a "jar:file://…!/assets" address (the app package
// zip), which only the asynchronous reads can open.

#include <memory>

#include "ferry/platform/asset_bundle.h"
#include "ferry/util/file_system/i_file_system_base.h"

namespace Framework::Adapter::FileSystem {

class WinFileSystem : public IFileSystemBase {
 public:
  void Init() override;
  void CopyFile(const std::string& sourceFilePath, const std::string& destFilePath, bool overwrite) override;
  void CreateDirectory(const std::string& dirPath) override;
  void DeleteDirectory(const std::string& dirPath) override;
  void DeleteFile(const std::string& filePath) override;
  bool DirectoryExist(const std::string& dirPath) override;
  bool FileExist(const std::string& filePath) override;
  std::string GetStreamingAssetFilePath(const std::string& fileName) override;
  std::string GetStreamingAssetPathForAssetBundleLoad(const std::string& fileName) override;
  std::string PersistantPath() override;
  std::vector<uint8_t> ReadAllBytes(const std::string& filePath) override;
  ferry::platform::FrameTask ReadAllBytesAsync(std::string filePath,
                                               std::function<void(const std::vector<uint8_t>&)> callback) override;
  std::string ReadAllText(const std::string& filePath) override;
  ferry::platform::FrameTask ReadAllTextAsync(std::string filePath,
                                              std::function<void(const std::string&)> callback) override;
  void WriteAllText(const std::string& filePath, const std::string& fileContent) override;
  void WriteAllBytes(const std::string& filePath, const std::vector<uint8_t>& byteArray) override;

  // Not part of the interface: the bundle in the file, read on the calling thread; null when the
  // engine cannot load it (the reason is logged). A relative path throws std::invalid_argument:
  // the folder it would name depends on the process's working folder, which no caller means.
  std::shared_ptr<ferry::platform::AssetBundle> LoadAssetBundleSync(const std::string& filePath);
};

}  // namespace Framework::Adapter::FileSystem
