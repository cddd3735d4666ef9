#pragma once
// Text files as UTF-8: a byte-order mark at the start chooses the encoding (UTF-8, UTF-16 or
// UTF-32, either byte order) and is dropped; without one the bytes are taken as UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace Framework::Adapter::FileSystem {

std::string DecodeText(std::string_view bytes);

}  // namespace Framework::Adapter::FileSystem
