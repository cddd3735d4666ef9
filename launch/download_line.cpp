#include "ferry/launch/download_line.h"

#include <algorithm>

#include "ferry/platform/format.h"
#include "ferry/ui/popout_hint_form.h"

namespace Framework::Inner {

using ferry::platform::Format;

namespace {

float Megabytes(uint64_t bytes) { return static_cast<float>(bytes) / 1024 / 1024; }
float Megabytes(int64_t bytes) { return static_cast<float>(bytes) / 1024 / 1024; }

}  // namespace

std::optional<uint64_t> DownloadLine::Frame(float deltaTime, uint64_t received) {
  counter_ += deltaTime;
  if (counter_ < 0.5f) return std::nullopt;
  counter_ -= 0.5f;
  const uint64_t since = received - std::min(received, shown_);
  shown_ = received;
  return since;
}

std::string DownloadLine::Text(const std::string& label, const std::string& what, uint64_t received, int64_t total,
                               uint64_t inLastHalfSecond) {
  return Format("{0}{1}...  {2:0.00}M/{3:0.00}M...{4:0.00}M/s", label, what, Megabytes(received), Megabytes(total),
                Megabytes(inLastHalfSecond) * 2);
}

std::string DownloadLine::FirstText(const std::string& label, const std::string& what, int64_t total) {
  return Format("{0}{1}...  {2}M/{3:0.00}M...{4}M/s", label, what, 0, Megabytes(total), 0);
}

std::optional<float> DownloadLine::Fill(uint64_t received, uint64_t total) {
  if (total == 0) return std::nullopt;
  return std::min(1.0f, static_cast<float>(static_cast<double>(received) / static_cast<double>(total)));
}

std::string DownloadLine::Label() { return PopoutHintForm::Instance()->GetLocalizationString("SYSTEM_581"); }

}  // namespace Framework::Inner
