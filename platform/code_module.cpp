/*
 * Loads native code modules from bytes in memory and runs their entry function. The public load
 * calls go to an installed runtime or, without one, to the built-in one based on shared libraries.
 * That one gives the bytes a path, through a memory file or else a short-lived file on disk,
 * because dlopen takes only paths. Metadata libraries export their symbols to whatever loads
 * later, so they must come before the assemblies that use them.
 */
#include "ferry/platform/code_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ferry/platform/application.h"
#include "ferry/platform/log.h"

namespace ferry::platform::CodeRuntime {
namespace {

// Empty means the .code folder under the data path.
std::string g_fallbackFolder;
std::shared_ptr<CodeModuleRuntime> g_runtime;  // a host's own, when installed
bool g_forceFallback = false;

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Replaces path separators and other unusual characters, so the name cannot point into another
// folder: a/b c.so becomes a_b_c.so. The cast is needed because isalnum is undefined for negative
// char values.
std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
  return out.empty() ? "module" : out;
}

// Opens the bytes as a shared object. On success *handle is set; otherwise the text says why.
std::string OpenFromBytes(std::span<const uint8_t> bytes, const std::string& name, int flags, void** handle) {
  if (bytes.empty()) return "empty code file " + name;
  // A failed memfd_create also gives -1 and so takes the same route as the forced fallback.
  int fd = g_forceFallback ? -1 : memfd_create(SafeFileName(name).c_str(), MFD_CLOEXEC);
  if (fd >= 0) {
    if (!WriteAll(fd, bytes)) {
      ::close(fd);
      return "cannot write " + name + " to memory: " + std::strerror(errno);
    }
    // This entry lets the loader open the memory file by path although it has no name in any
    // folder.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    *handle = dlopen(path.c_str(), flags);
    // The loader knows objects by path: a closed descriptor's number comes back for the next
    // module, and the loader would hand out the old one. Loaded code is never unloaded, so the
    // descriptor of a loaded module stays open with it.
    if (!*handle) ::close(fd);
  } else {
    static std::atomic<int> counter{0};
    std::string folder = g_fallbackFolder.empty() ? Application::persistentDataPath() + "/.code" : g_fallbackFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    // Process id and counter keep paths distinct even for modules of the same name: process 1234
    // loading lib.so first gets 1234-0-lib.so.
    std::string path = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + SafeFileName(name);
    int f = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0700);
    if (f < 0) return "cannot create " + path + ": " + std::strerror(errno);
    bool ok = WriteAll(f, bytes);
    ::close(f);
    if (!ok) return "cannot write " + path;
    *handle = dlopen(path.c_str(), flags);
    std::filesystem::remove(path, ec);  // the loader holds its own mapping
  }
  if (!*handle) {
    const char* err = dlerror();
    // dlerror may return null, and a null pointer must not be appended to a string.
    return "cannot load " + name + ": " + (err ? err : "unknown loader error");
  }
  return {};
}

}  // namespace

void SetFallbackFolder(const std::string& folder) { g_fallbackFolder = folder; }
void SetForceFileFallback(bool force) { g_forceFallback = force; }

void InstallRuntime(std::shared_ptr<CodeModuleRuntime> runtime) { g_runtime = std::move(runtime); }

namespace {

int LoadSharedMetadata(std::span<const uint8_t> bytes, const std::string& name) {
  void* handle = nullptr;
  // RTLD_GLOBAL offers the library's symbols to those loaded later. The handle is deliberately not
  // closed, so the library stays loaded.
  std::string err = OpenFromBytes(bytes, name, RTLD_NOW | RTLD_GLOBAL, &handle);
  if (!err.empty()) {
    Log::Error(err);
    return -1;
  }
  return 0;
}

std::string LoadSharedAssembly(std::span<const uint8_t> bytes, const std::string& name) {
  void* handle = nullptr;
  // RTLD_NOW resolves symbols during the load, so a missing function is reported here and not at
  // its first call. RTLD_LOCAL keeps the module's symbols from later libraries, so several modules
  // can export the same entry name.
  std::string err = OpenFromBytes(bytes, name, RTLD_NOW | RTLD_LOCAL, &handle);
  if (!err.empty()) return err;
  auto entry = reinterpret_cast<FerryModuleEntryFn>(dlsym(handle, kModuleEntrySymbol));
  if (!entry) return name + " has no entry " + kModuleEntrySymbol;
  // Lives only until this function returns, so a module must not keep its address.
  ModuleHost host;
  host.dataPath = Application::persistentDataPath().c_str();
  // Any value but 0 is a failure: game.so returning 3 gives "game.so entry failed with 3". The
  // library stays loaded even then.
  int rc = entry(&host);
  if (rc != 0) return name + " entry failed with " + std::to_string(rc);
  return {};
}

class SharedLibraries : public CodeModuleRuntime {
 public:
  // The mode argument has no effect in this runtime.
  int LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, const std::string& name, int) override {
    return LoadSharedMetadata(bytes, name);
  }
  std::string LoadAssembly(std::span<const uint8_t> bytes, const std::string& name) override {
    return LoadSharedAssembly(bytes, name);
  }
};

}  // namespace

// Ignores the installed runtime, so a host's own runtime can pass calls on to this one without
// coming back to itself.
CodeModuleRuntime& SharedLibraryRuntime() {
  static SharedLibraries* runtime = new SharedLibraries();
  return *runtime;
}

int LoadMetadataForAOTAssembly(std::span<const uint8_t> bytes, const std::string& name, int mode) {
  // The choice is made at each call, so a newly installed runtime serves the next load, and
  // installing null brings back the built-in one.
  return (g_runtime ? *g_runtime : SharedLibraryRuntime()).LoadMetadataForAOTAssembly(bytes, name, mode);
}

std::string LoadAssembly(std::span<const uint8_t> bytes, const std::string& name) {
  return (g_runtime ? *g_runtime : SharedLibraryRuntime()).LoadAssembly(bytes, name);
}

}  // namespace ferry::platform::CodeRuntime
