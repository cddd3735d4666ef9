// Driver for run.sh: a camera capture of a 1920x1080 picture saved as JPEG, as the game asks for it.
//   ferry-render-bench ppm OUT.ppm            writes the picture the camera shows (P6, 1920x1080)
//   ferry-render-bench capture IN.ppm DATA N  N captures of IN.ppm through ScreenShot into DATA;
//                                              prints the best capture cost in ms and the file size
// A capture's cost is the frame with the capture armed less the best plain frame: it takes the
// camera picture into the capture target, reads it into an RGB texture, encodes it at quality 75
// and writes homePic/<time mark>_0.jpg.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ferry/platform/application.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/game_object.h"
#include "ferry/platform/log.h"
#include "ferry/platform/render/camera.h"
#include "ferry/platform/render/display.h"
#include "ferry/platform/render/render_system.h"
#include "ferry/util/screen_shot.h"

namespace fs = std::filesystem;
using namespace ferry::platform;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Smooth gradients with fine detail and noise, closer to a game frame than flat colour.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t s = 2463534242u;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      int noise = static_cast<int>(s & 31) - 16;
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + ((x / 24 + y / 24) % 2) * 40 + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(((x ^ y) & 255) / 2 + 64 + noise, 0, 255));
    }
  return rgb;
}

std::vector<uint8_t> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (magic != "P6" || w != kWidth || h != kHeight || !in) rgb.clear();
  return rgb;
}

// The camera's world: draws the picture into its output.
class PictureHandler : public Component, public PostRenderHandler {
 public:
  std::vector<uint8_t> rgba;
  void OnRenderImage(RenderTarget&, RenderTarget& dest) override {
    std::memcpy(dest.pixels(), rgba.data(), rgba.size());
  }
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Capture(const std::string& ppm, const std::string& dataDir, int rounds) {
  std::vector<uint8_t> rgb = ReadPpm(ppm);
  if (rgb.empty()) {
    std::cerr << "not a " << kWidth << "x" << kHeight << " P6 file: " << ppm << "\n";
    return 1;
  }
  Log::SetConsoleEnabled(false);
  ApplicationConfig config;
  config.dataPath = dataDir;
  fs::create_directories(dataDir);
  Application::Configure(config);
  OffscreenDisplay display(kWidth, kHeight);
  RenderSystem::Install(display);

  auto* object = GameObject::Create("Main Camera");
  object->AddComponent<Camera>();
  auto* picture = object->AddComponent<PictureHandler>();
  picture->rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
    std::memcpy(&picture->rgba[i * 4], &rgb[i * 3], 3);
    picture->rgba[i * 4 + 3] = 255;
  }
  auto* shot = object->AddComponent<ScreenShot>();
  shot->Init();
  Engine& engine = Engine::Get();
  engine.Frame(1.0 / 60);

  double plain = 1e9, captured = 1e9;
  const auto mark = std::chrono::system_clock::now();
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    engine.Frame(1.0 / 60);
    plain = std::min(plain, Ms(std::chrono::steady_clock::now() - t0));
    shot->StartScreenShowRect(Rect{0, 0, kWidth, kHeight}, mark, nullptr, true);
    t0 = std::chrono::steady_clock::now();
    engine.Frame(1.0 / 60);
    captured = std::min(captured, Ms(std::chrono::steady_clock::now() - t0));
  }
  fs::path file = fs::path(dataDir) / ScreenShot::homePic / (SaveImageToGallry::TimeMark(mark) + "_0.jpg");
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) {
    std::cerr << "no capture file " << file << "\n";
    return 1;
  }
  std::printf("%.2f %.2f %ju %s\n", captured - plain, plain, static_cast<uintmax_t>(size), file.c_str());
  RenderSystem::Uninstall();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "ppm" && argc == 3) {
    std::vector<uint8_t> rgb = Picture();
    std::ofstream out(argv[2], std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return out ? 0 : 1;
  }
  if (mode == "capture" && argc == 5) return Capture(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
  std::cerr << "usage: ferry-render-bench ppm OUT.ppm | capture IN.ppm DATA_DIR ROUNDS\n";
  return 2;
}
