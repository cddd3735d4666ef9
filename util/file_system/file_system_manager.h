#pragma once
// The process-wide file-system adapter, created and initialised on first use. Main thread only.

#include <functional>
#include <memory>

#include "ferry/util/file_system/i_file_system_base.h"

namespace Framework::Adapter::FileSystem {

class FileSystemManager {
 public:
  FileSystemManager() = delete;

  // A folder name offered to the game's code.
  static constexpr const char* LocalFolder = "Local";

  // The adapter; the first call runs SetAdapter and InitAdapter.
  static std::shared_ptr<IFileSystemBase> Instance();
  // Creates a new WinFileSystem as the adapter (not initialised).
  static void SetAdapter();
  // Calls Init on the current adapter.
  static void InitAdapter();

  // Tests: drops the adapter and makes SetAdapter build adapters with factory (none: WinFileSystem).
  using Factory = std::function<std::shared_ptr<IFileSystemBase>()>;
  static void ResetForTesting(Factory factory = nullptr);

 private:
  static std::shared_ptr<IFileSystemBase> m_Instnace;
  static Factory factory_;
};

}  // namespace Framework::Adapter::FileSystem
