/*
 * Keeps one shared file-system adapter, which Instance builds and initialises when none exists;
 * after a direct SetAdapter call, InitAdapter must follow.
 */
#include "ferry/util/file_system/file_system_manager.h"

#include "ferry/util/file_system/win_file_system.h"

namespace Framework::Adapter::FileSystem {

std::shared_ptr<IFileSystemBase> FileSystemManager::m_Instnace;
FileSystemManager::Factory FileSystemManager::factory_;

std::shared_ptr<IFileSystemBase> FileSystemManager::Instance() {
  if (!m_Instnace) {
    SetAdapter();
    InitAdapter();
  }
  return m_Instnace;
}

void FileSystemManager::SetAdapter() {
  // Shared ownership: a caller still holding the previous adapter keeps a valid object.
  m_Instnace = factory_ ? factory_() : std::make_shared<WinFileSystem>();
}

void FileSystemManager::InitAdapter() {
  if (m_Instnace) m_Instnace->Init();
}

void FileSystemManager::ResetForTesting(Factory factory) {
  // Dropping the adapter makes the next Instance call build one with the new factory.
  m_Instnace.reset();
  factory_ = std::move(factory);
}

}  // namespace Framework::Adapter::FileSystem
