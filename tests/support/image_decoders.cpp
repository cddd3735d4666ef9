/*
 * Decodes image files by running an external program and reading back what it wrote. Both decoders
 * take the same path: a temporary directory, a shell command that writes a short text header and
 * raw pixels to a file there, then Run, which checks the exit status and lets Parse check the
 * size. The pixels are copied into the result, so it does not depend on the temporary files.
 * Failures are reported to the running test as well as returned as nullopt.
 */
#include "tests/support/image_decoders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace ferry::test {
namespace {

// Writes "W H C\n" and the raw top-down pixels. Handles 8-bit RGB and RGBA, all five filters.
constexpr const char* kPngReader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if zlib.crc32(kind + body) != struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0]:
        raise SystemExit('bad CRC in ' + kind.decode())
    if kind == b'IHDR':
        w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
        assert depth == 8 and ctype in (2, 6) and interlace == 0, 'unsupported PNG'
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
ch = 3 if ctype == 2 else 4
raw, stride = zlib.decompress(idat), w * ch
out, prev = bytearray(), bytearray(stride)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - ch] if i >= ch else 0
        b = prev[i]
        c = prev[i - ch] if i >= ch else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += line
    prev = line
sys.stdout.buffer.write(('%d %d %d\n' % (w, h, ch)).encode() + bytes(out))
)PY";

// Makes the shell take a path as one word, spaces and dollar signs included. The path itself must
// hold no single quote, which would end the word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// "P6\n<w> <h>\n255\n<bytes>" (djpeg) or "<w> <h> <c>\n<bytes>" (the PNG reader).
std::optional<DecodedImage> Parse(const std::string& out, bool ppm) {
  std::istringstream in(out);
  DecodedImage img;
  int maxval = 255;
  if (ppm) {
    std::string magic;
    in >> magic >> img.width >> img.height >> maxval;
    // Accepts only binary RGB with one byte per sample. A greyscale JPEG comes out of djpeg as
    // "P5" and is refused here.
    if (magic != "P6" || maxval != 255) return std::nullopt;
    img.channels = 3;
  } else {
    in >> img.width >> img.height >> img.channels;
  }
  // Takes exactly the one newline that ends the header. Skipping whitespace in general would also
  // swallow first pixel bytes that happen to equal a space or newline.
  in.get();
  // The cast comes first so that the whole product is computed in size_t: 640 x 480 x 3 gives
  // 921600.
  size_t size = static_cast<size_t>(img.width) * img.height * img.channels;
  auto start = static_cast<size_t>(in.tellg());
  // The stream is tested first because tellg gives -1 after a failed read, which would make start
  // meaningless. The size must match exactly: "2 1 3\n" puts start at 6 and needs 6 more bytes, so
  // both short and surplus output are refused.
  if (!in || out.size() - start != size) return std::nullopt;
  img.data.assign(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  return img;
}

std::optional<DecodedImage> Run(const std::string& command, const std::filesystem::path& outFile, bool ppm) {
  // Blocks until the command has ended, so the output file is complete when it is read below.
  int rc = std::system(command.c_str());
  if (rc != 0) {
    ADD_FAILURE() << "decoder failed (" << rc << "): " << command;
    return std::nullopt;
  }
  auto img = Parse(ReadFile(outFile), ppm);
  if (!img) ADD_FAILURE() << "decoder output does not parse: " << command;
  return img;
}

}  // namespace

std::optional<DecodedImage> DecodeJpegWithDjpeg(const std::filesystem::path& file) {
  // Must outlive the Run call, since the command writes into this directory and Run reads from it.
  TempDir tmp;
  auto out = tmp / "out.ppm";
  return Run("djpeg -pnm -outfile " + Quote(out.string()) + " " + Quote(file.string()), out, true);
}

std::optional<DecodedImage> DecodePngWithPython(const std::filesystem::path& file) {
  TempDir tmp;
  auto script = tmp / "png_reader.py";
  auto out = tmp / "out.raw";
  WriteFile(script, kPngReader);
  // The reader writes to standard output, which the shell redirects into the file. A bad checksum
  // or a failed assert ends Python with a non-zero status, which Run turns into a test failure.
  return Run("/usr/bin/python3 " + Quote(script.string()) + " " + Quote(file.string()) + " > " + Quote(out.string()),
             out, false);
}

// With position 0, rfind can match only at the very start, so this is a prefix test that never
// scans the rest; input shorter than the signature gives false.
bool HasPngSignature(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

}  // namespace ferry::test
