/*
 * Feeds libarchive from memory through read, skip and seek callbacks that move one shared position
 * over the bytes and then the tail. A block handed out is remembered until the next read or seek,
 * then joined to a pending range, which is released through the mapping once it spans 1 MiB.
 * Without a mapping nothing is released.
 */
#include "ferry/net/zip_memory_source.h"

#include <algorithm>
#include <cstdio>

namespace Framework::Inner::zip_detail {
namespace {

constexpr size_t kMemoryBlockSize = 256 * 1024;
constexpr size_t kReleaseStep = 1 << 20;  // small against an archive: every worker may be reading one

}  // namespace

int MemorySource::Open(archive* a) {
  archive_read_set_read_callback(a, Read);
  archive_read_set_skip_callback(a, Skip);
  archive_read_set_seek_callback(a, Seek);
  archive_read_set_callback_data(a, this);
  return archive_read_open1(a);
}

// libarchive is done with a block once it asks for the next one or seeks.
void MemorySource::Consumed() {
  if (!mapping_ || blockEnd_ <= blockBegin_) return;
  // A block before the pending range, or over 1 MiB past its end, makes that range go first. A
  // smaller gap left by a skip is taken in: pending 0-256 KiB and a block at 512-768 KiB become
  // 0-768 KiB.
  if (pendingEnd_ > pendingBegin_ && (blockBegin_ < pendingBegin_ || blockBegin_ > pendingEnd_ + kReleaseStep)) {
    Flush();
  }
  if (pendingEnd_ <= pendingBegin_) pendingBegin_ = blockBegin_;
  pendingEnd_ = std::max(pendingEnd_, blockEnd_);
  blockBegin_ = blockEnd_ = 0;
  if (pendingEnd_ - pendingBegin_ >= kReleaseStep) Flush();
}

void MemorySource::Flush() {
  if (mapping_ && pendingEnd_ > pendingBegin_) {
    mapping_->Release(mappingOffset_ + pendingBegin_, pendingEnd_ - pendingBegin_);
  }
  pendingBegin_ = pendingEnd_ = 0;
}

la_ssize_t MemorySource::Read(archive*, void* client, const void** out) {
  auto* self = static_cast<MemorySource*>(client);
  self->Consumed();
  const size_t pos = self->pos_;
  if (pos < self->bytes_.size()) {
    const size_t n = std::min(kMemoryBlockSize, self->bytes_.size() - pos);
    *out = self->bytes_.data() + pos;
    self->blockBegin_ = pos;
    self->blockEnd_ = self->pos_ += n;
    return static_cast<la_ssize_t>(n);
  }
  // The tail goes out in one piece and sets no block, as it is not in the mapping. At the very end
  // n is 0, libarchive's end of file.
  const size_t n = self->size() - pos;
  *out = self->tail_.data() + (pos - self->bytes_.size());
  self->pos_ += n;
  return static_cast<la_ssize_t>(n);
}

la_int64_t MemorySource::Skip(archive*, void* client, la_int64_t request) {
  auto* self = static_cast<MemorySource*>(client);
  const auto n = std::min<la_int64_t>(request, static_cast<la_int64_t>(self->size() - self->pos_));
  self->pos_ += static_cast<size_t>(n);
  return n;
}

la_int64_t MemorySource::Seek(archive*, void* client, la_int64_t offset, int whence) {
  auto* self = static_cast<MemorySource*>(client);
  const auto size = static_cast<la_int64_t>(self->size());
  const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(self->pos_) : size;
  const la_int64_t to = base + offset;
  // The end itself is a valid position; a refused seek moves nothing.
  if (to < 0 || to > size) return ARCHIVE_FATAL;
  self->Consumed();
  self->pos_ = static_cast<size_t>(to);
  return to;
}

}  // namespace Framework::Inner::zip_detail
