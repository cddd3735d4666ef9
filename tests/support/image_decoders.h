#pragma once
// Reading encoded images back with decoders that are not ours: djpeg for JPEG, a small PNG reader
// on Python's standard library (zlib + struct) for PNG. Both give top-down pixels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferry::test {

struct DecodedImage {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> data;
  // Channel c of the pixel at x, y counted from the top.
  int At(int x, int yFromTop, int c) const { return data[(static_cast<size_t>(yFromTop) * width + x) * channels + c]; }
};

// nullopt (with a test failure) when the decoder rejects the file.
std::optional<DecodedImage> DecodeJpegWithDjpeg(const std::filesystem::path& file);
std::optional<DecodedImage> DecodePngWithPython(const std::filesystem::path& file);

bool HasPngSignature(const std::string& bytes);

}  // namespace ferry::test
