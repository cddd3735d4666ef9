#pragma once
// The file-system adapter: every file operation whose meaning depends on the platform, behind one
// replaceable object (see FileSystemManager). Synchronous operations report failures by throwing
// std::filesystem::filesystem_error; the asynchronous reads are frame tasks that end without
// calling back when they fail.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ferry/platform/frame_task.h"

namespace Framework::Adapter::FileSystem {

class IFileSystemBase {
 public:
  virtual ~IFileSystemBase() = default;

  virtual void Init() = 0;
  virtual void CopyFile(const std::string& sourceFilePath, const std::string& destFilePath, bool overwrite) = 0;
  virtual void CreateDirectory(const std::string& dirPath) = 0;
  virtual void DeleteDirectory(const std::string& dirPath) = 0;
  virtual void DeleteFile(const std::string& filePath) = 0;
  virtual bool DirectoryExist(const std::string& dirPath) = 0;
  virtual bool FileExist(const std::string& filePath) = 0;
  virtual std::string GetStreamingAssetFilePath(const std::string& fileName) = 0;
  virtual std::string GetStreamingAssetPathForAssetBundleLoad(const std::string& fileName) = 0;
  virtual std::string PersistantPath() = 0;
  virtual std::vector<uint8_t> ReadAllBytes(const std::string& filePath) = 0;
  // The task must be started on a component; arguments are taken by value as the task outlives the call.
  virtual ferry::platform::FrameTask ReadAllBytesAsync(std::string filePath,
                                                       std::function<void(const std::vector<uint8_t>&)> callback) = 0;
  virtual std::string ReadAllText(const std::string& filePath) = 0;
  virtual ferry::platform::FrameTask ReadAllTextAsync(std::string filePath,
                                                      std::function<void(const std::string&)> callback) = 0;
  virtual void WriteAllText(const std::string& filePath, const std::string& fileContent) = 0;
  virtual void WriteAllBytes(const std::string& filePath, const std::vector<uint8_t>& byteArray) = 0;
};

}  // namespace Framework::Adapter::FileSystem
