#pragma once
// The progress screen's line while archives arrive: "<label><what>...  <received>M/<total>M...<speed>M/s",
// megabytes with two decimals, the speed measured over the last half second. <what> is the
// folder's name, or "<done>/<total>" folders when several download side by side. The line is
// rebuilt at most every half second; the bar's fill every frame.

#include <cstdint>
#include <optional>
#include <string>

namespace Framework::Inner {

class DownloadLine {
 public:
  // received: what was already counted when the line starts.
  explicit DownloadLine(uint64_t received = 0) : shown_(received) {}

  // Each frame of a transfer: once half a second has passed since the last line, the bytes
  // received since, for the next one.
  std::optional<uint64_t> Frame(float deltaTime, uint64_t received);

  // total: as the job or the server copy says it (a job that has not asked yet says -1).
  static std::string Text(const std::string& label, const std::string& what, uint64_t received, int64_t total,
                          uint64_t inLastHalfSecond);
  // Before anything was measured: nothing received, no speed, as whole numbers.
  static std::string FirstText(const std::string& label, const std::string& what, int64_t total);
  // Nothing while the total is unknown: the bar stays as it is.
  static std::optional<float> Fill(uint64_t received, uint64_t total);
  // The localised "downloading" label.
  static std::string Label();

 private:
  float counter_ = 0;
  uint64_t shown_;
};

}  // namespace Framework::Inner
