#include "ferry/net/zip_slices.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ferry/net/zip_archive.h"
#include "ferry/net/zip_directory.h"
#include "ferry/net/zip_memory_source.h"
#include "ferry/platform/log.h"
#include "ferry/platform/worker_pool.h"

namespace Framework::Inner::zip_detail {
namespace {

namespace Log = ferry::platform::Log;

std::atomic<size_t> g_parallelThreshold{size_t{16} << 20};

std::vector<size_t> Balance(const std::vector<int64_t>& weights, size_t slices) {
  slices = std::min(slices, weights.size());
  if (slices < 2) return {};
  int64_t total = 0;
  for (int64_t w : weights) total += w;
  std::vector<size_t> bounds{0};
  int64_t sum = 0;
  for (size_t i = 0; i < weights.size() && bounds.size() < slices; ++i) {
    sum += weights[i];
    if (sum * static_cast<int64_t>(slices) >= total * static_cast<int64_t>(bounds.size())) bounds.push_back(i + 1);
  }
  bounds.push_back(SIZE_MAX);  // to the end, whatever the central directory left out
  return bounds;
}

// How an archive is cut. With a directory whose entries lie apart, the bounds index its entries
// and each slice is an archive of its own (its bytes and tails[i]); otherwise they count what a
// full reader meets, and each slice's reader passes over the entries of the slices before it.
struct SlicePlan {
  std::vector<size_t> bounds;
  std::optional<ZipDirectory> directory;
  std::vector<std::string> tails;
};

// Whether the entries lie apart, looking at their local headers. Each look maps the pages around
// the header (the kernel's fault-around), up to 64 KB: given back every few entries, or a large
// archive would be mostly in memory at once.
bool LieApart(std::span<const uint8_t> bytes, const MappedFile* mapping, const ZipDirectory& directory) {
  constexpr size_t kEntriesPerRelease = 64;
  const size_t count = directory.entries.size();
  for (size_t i = 0; i < count; i += kEntriesPerRelease) {
    const size_t last = std::min(count, i + kEntriesPerRelease);
    const bool apart = EntriesLieApart(bytes, directory, i, last);
    if (mapping) {
      const ZipSliceBytes at = SliceBytes(directory, i, last);
      mapping->Release(at.begin, at.end - at.begin);
    }
    if (!apart) return false;
  }
  return true;
}

// Balances the work: the stored bytes (decrypting them is most of it when the archive has a
// password), the unpacked bytes and a fixed cost per entry (making the file). No bounds when the
// archive has no usable central directory or too few entries.
SlicePlan PlanSlices(std::span<const uint8_t> bytes, const MappedFile* mapping, const std::string& password,
                     size_t threads, size_t maxSlices) {
  // Slices that read their own directory cost little each: several per thread even out the
  // threads' finishing times (a thread that was held up takes fewer).
  constexpr size_t kSlicesPerThread = 4;
  constexpr int64_t kEntryCost = 16 * 1024;
  // Traditional decryption costs about six times as much per stored byte as inflating and
  // writing do per unpacked byte (measured with libarchive).
  const int64_t storedCost = password.empty() ? 1 : 6;
  SlicePlan plan;
  auto directory = ReadZipDirectory(bytes);
  if (directory && LieApart(bytes, mapping, *directory)) {
    std::vector<int64_t> weights;
    weights.reserve(directory->entries.size());
    for (const auto& e : directory->entries) {
      weights.push_back(kEntryCost + static_cast<int64_t>(e.uncompressedSize + e.compressedSize * storedCost));
    }
    plan.bounds = Balance(weights, std::min(maxSlices, threads * kSlicesPerThread));
    if (plan.bounds.empty()) return plan;
    // An empty slice would be an archive of nothing, which readers do not take.
    plan.bounds.back() = directory->entries.size();
    plan.bounds.erase(std::unique(plan.bounds.begin(), plan.bounds.end()), plan.bounds.end());
    if (plan.bounds.size() < 3) return {};
    for (size_t i = 0; i + 1 < plan.bounds.size(); ++i) {
      plan.tails.push_back(SliceDirectory(bytes, *directory, plan.bounds[i], plan.bounds[i + 1]));
      if (plan.tails.back().empty()) break;
    }
    if (!plan.tails.back().empty()) {
      plan.directory = std::move(directory);
      return plan;
    }
    plan = {};
  }
  std::vector<int64_t> weights;
  {
    MemorySource source(bytes, mapping);
    auto reader = NewReader(password, true);
    if (!reader) return plan;
    ArchivePtr a = std::move(reader).value();
    if (source.Open(a.get()) != ARCHIVE_OK) return plan;
    for (;;) {
      archive_entry* e = nullptr;
      const int r = archive_read_next_header(a.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return plan;  // the walk in order tells what is wrong, and where
      weights.push_back(kEntryCost + (archive_entry_size_is_set(e) ? std::max<int64_t>(0, archive_entry_size(e)) : 0));
    }
  }
  // Entries that store incompressible data cost more than their unpacked size says; archives
  // often hold them together (sorted names), so slices planned by that size alone run unevenly.
  if (directory && directory->entries.size() == weights.size()) {
    for (size_t i = 0; i < weights.size(); ++i)
      weights[i] += static_cast<int64_t>(directory->entries[i].compressedSize) * storedCost;
  }
  plan.bounds = Balance(weights, std::min(maxSlices, threads));
  return plan;
}

// What the threads of one parallel unpacking share. Pool jobs may start after the call has
// returned: they then find no slice left and touch nothing else.
struct SliceWork {
  std::atomic<size_t> next{0};
  size_t count = 0;
  std::function<void(size_t)> run;
  std::mutex mutex;
  std::condition_variable allDone;
  size_t done = 0;

  void Help() {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      run(i);
      std::lock_guard lock(mutex);
      if (++done == count) allDone.notify_all();
    }
  }
};

// Slices go to the pool of the job that unpacks, so that they share its priority.
ferry::platform::WorkerPool& HelperPool() {
  ferry::platform::WorkerPool* current = ferry::platform::WorkerPool::Current();
  return current ? *current : ferry::platform::Workers();
}


// The plan for an archive at or above the threshold; none (one reader in order) below it, or
// when planning meets something wrong: the walk in order reports it.
SlicePlan PlanFor(std::span<const uint8_t> bytes, const MappedFile* mapping, const std::string& password) {
  const size_t threshold = g_parallelThreshold.load(std::memory_order_relaxed);
  if (bytes.size() < threshold) return {};
  try {
    ScopedUtf8Names utf8;
    const size_t threads = HelperPool().size() + 1;
    const size_t sliceBytes = std::max<size_t>(1, threshold / 2);
    return PlanSlices(bytes, mapping, password, threads, std::max<size_t>(2, bytes.size() / sliceBytes));
  } catch (...) {
    return {};
  }
}

Result<void> UnpackSlice(const SlicePlan& plan, std::string tail, size_t slice, std::span<const uint8_t> bytes,
                         const MappedFile* mapping, int root, const std::string& outputPath, IUnzipCallback* cb,
                         const std::string& password, Limits& limits, const std::atomic<bool>& stop) {
  ScopedUtf8Names utf8;
  std::optional<MemorySource> source;
  EntryRange range{plan.bounds[slice], plan.bounds[slice + 1]};
  if (plan.directory) {
    const ZipSliceBytes at = SliceBytes(*plan.directory, range.first, range.last);
    source.emplace(bytes.subspan(at.begin, at.end - at.begin), mapping, at.begin, std::move(tail));
    range = {};
  } else {
    source.emplace(bytes, mapping);
  }
  FERRY_TRY_ASSIGN(a, NewReader(password, true));
  if (source->Open(a.get()) != ARCHIVE_OK) return ArchiveFailure(a.get());
  FERRY_TRY(Walk(a.get(), root, outputPath, cb, limits, range, &stop));
  archive_read_close(a.get());
  return {};
}

// Runs the slices on this thread and the pool's, to their ends or the first failure.
Result<void> RunSlices(SlicePlan& plan, std::span<const uint8_t> bytes, const MappedFile* mapping, int root,
                       const std::string& outputPath, IUnzipCallback* cb, const std::string& password,
                       Limits& limits) {
  std::atomic<bool> stop{false};
  std::mutex errorMutex;
  Result<void> first;
  auto work = std::make_shared<SliceWork>();
  work->count = plan.bounds.size() - 1;
  work->run = [&](size_t slice) {
    std::string tail = plan.directory ? std::move(plan.tails[slice]) : std::string();
    Result<void> done = Guarded([&] {
      return UnpackSlice(plan, std::move(tail), slice, bytes, mapping, root, outputPath, cb, password, limits, stop);
    });
    if (done) return;
    std::lock_guard lock(errorMutex);
    if (first) first = std::move(done);
    stop.store(true, std::memory_order_relaxed);
  };
  for (size_t i = 1; i < work->count; ++i) {
    if (!HelperPool().Submit([work] { work->Help(); })) break;  // shutting down: we do it
  }
  work->Help();
  {
    std::unique_lock lock(work->mutex);
    work->allDone.wait(lock, [&] { return work->done == work->count; });
  }
  work->run = nullptr;
  return first;
}

}  // namespace

void SetParallelThreshold(size_t bytes) { g_parallelThreshold.store(bytes, std::memory_order_relaxed); }

size_t ParallelThreshold() { return g_parallelThreshold.load(std::memory_order_relaxed); }

Result<void> UnpackMemory(std::span<const uint8_t> bytes, const MappedFile* mapping, const std::string& outputPath,
                          IUnzipCallback* cb, const std::string& password, Limits& limits) {
  SlicePlan plan = PlanFor(bytes, mapping, password);
  if (plan.bounds.empty()) {
    MemorySource source(bytes, mapping);
    return Unpack([&](archive* a) { return source.Open(a); }, outputPath, cb, password, limits);
  }
  auto root = MakeOutputFolder(outputPath);
  if (!root) return Logged(std::move(root).error());
  Result<void> done = RunSlices(plan, bytes, mapping, root->get(), outputPath, cb, password, limits);
  if (mapping) mapping->Release(0, mapping->size());
  return Logged(std::move(done));
}

}  // namespace Framework::Inner::zip_detail
