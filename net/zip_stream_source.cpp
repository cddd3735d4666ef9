#include "ferry/net/zip_stream_source.h"

#include <cerrno>
#include <cstdio>

namespace Framework::Inner::zip_detail {

int StreamSource::Open(archive* a) {
  archive_read_set_read_callback(a, Read);
  archive_read_set_skip_callback(a, Skip);
  if (in_->tellg() >= 0) archive_read_set_seek_callback(a, Seek);
  archive_read_set_callback_data(a, this);
  return archive_read_open1(a);
}

la_ssize_t StreamSource::Read(archive* a, void* client, const void** out) {
  auto* src = static_cast<StreamSource*>(client);
  src->in_->read(src->block_.data(), static_cast<std::streamsize>(src->block_.size()));
  const auto n = src->in_->gcount();
  if (n == 0 && src->in_->bad()) {
    archive_set_error(a, EIO, "cannot read the archive stream");
    return -1;
  }
  *out = src->block_.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t StreamSource::Seek(archive*, void* client, la_int64_t offset, int whence) {
  auto* src = static_cast<StreamSource*>(client);
  src->in_->clear();
  const auto dir = whence == SEEK_SET ? std::ios::beg : whence == SEEK_CUR ? std::ios::cur : std::ios::end;
  src->in_->seekg(offset, dir);
  const auto pos = src->in_->tellg();
  return (!*src->in_ || pos < 0) ? ARCHIVE_FATAL : static_cast<la_int64_t>(pos);
}

la_int64_t StreamSource::Skip(archive*, void* client, la_int64_t request) {
  auto* src = static_cast<StreamSource*>(client);
  const auto before = src->in_->tellg();
  if (before < 0) return 0;  // not seekable: libarchive reads over the gap instead
  src->in_->seekg(request, std::ios::cur);
  if (!*src->in_) {
    src->in_->clear();
    src->in_->seekg(before);
    return 0;
  }
  return request;
}

}  // namespace Framework::Inner::zip_detail
