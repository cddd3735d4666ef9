// ferry-launch-bench: one real update, end to end, in this process, with the real frame clock
// and the SDK's real Java side.
//
//   ferry-launch-bench --package PATH --data DIR --settings FILE [--timeout SECONDS]
//   ferry-launch-bench gen --out DIR [--folders N] [--mb MB] [--files TOTAL] [--seed S]
//
// The first form boots the launcher as the desktop host does (start scene, the SDK on a Java VM
// in this process, named by the settings' "javaClassPath"), answers every dialog with its
// confirm button, runs at 60 frames per second until the game's first object exists and
// prints, one "key value" pair a line (run.sh reads them):
//   server check to game   wall time from the hot-patch query's start to "GameStart"
//   longest frame          the most main-thread work of one frame, against the frame budget,
//                          with the launcher's log lines around it (where the time went)
//   peak RSS               of the whole process, the Java VM included (getrusage), and the
//                          highest resident size (sampled once a frame) in each stage: the answer
//                          read and the analytics event sent, downloads and unpacking, verification,
//                          the rest; with the Java heap's highest use (sampled too), the VM's share
// The second form writes benchmark content: asset folders of mixed compressible and
// incompressible files.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ferry/launch/boot.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/engine.h"
#include "ferry/platform/log.h"
#include "ferry/platform/java/java_call.h"
#include "ferry/platform/java/java_vm.h"
#include "ferry/ui/terminal_front_end.h"

namespace {

namespace fs = std::filesystem;
using namespace ferry::platform;
using Clock = std::chrono::steady_clock;

constexpr const char* kServerCheckLine = "[GameEntry]: try load server config";
constexpr int kFrameRate = 60;
constexpr size_t kSlowFramesShown = 8;

// Milestones of the update, told apart by the launcher's own log lines. Each keeps the frame time
// of its first and its last line, so the phases can be set against the shell tools' steps.
struct Milestone {
  const char* key;
  bool (*matches)(const std::string& line);
  std::optional<Clock::time_point> first, last;
};

bool Contains(const std::string& line, const char* fragment) {
  // The answer and configuration lines run to hundreds of kilobytes; milestones are short lines.
  return line.size() < 512 && line.find(fragment) != std::string::npos;
}

Milestone milestones[] = {
    {"archive_downloaded", [](const std::string& l) { return l.rfind("[GameEntry]: ", 0) == 0 && Contains(l, "资源下载成功"); }, {}, {}},
    {"folder_unzipped", [](const std::string& l) { return l[0] != '[' && Contains(l, " unzip finished : "); }, {}, {}},
    {"file_verified", [](const std::string& l) { return l.rfind("[GameEntry]: 文件", 0) == 0 && Contains(l, "校验通过"); }, {}, {}},
    {"config_installed", [](const std::string& l) { return l.rfind("[GameEntry]: AllAssetDownloadOver", 0) == 0; }, {}, {}},
    // Comes just before the downloads (or, with nothing to download, the pause before verification).
    {"space_checked", [](const std::string& l) { return l.rfind("[GameEntry]: 检测磁盘空间状态", 0) == 0; }, {}, {}},
    {"code_loaded", [](const std::string& l) { return l.rfind("[HotUpdate]：下载", 0) == 0 && Contains(l, "数据完成"); }, {}, {}},
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Resident now, in KiB.
long RssKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The resident size now, in KiB, by kind: anonymous memory, and pages of mapped files.
struct RssKinds {
  long anon = 0, file = 0;
};
RssKinds RssByKind() {
  RssKinds k;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      std::sscanf(line, "RssAnon: %ld", &k.anon);
      std::sscanf(line, "RssFile: %ld", &k.file);
    }
    std::fclose(f);
  }
  return k;
}

// What the Java heap holds now (garbage included until it is collected), in KiB; -1 if unknown.
long JavaHeapUsedKiB() {
  // Kept for the process's life: the VM may be gone before statics are destroyed.
  static const jni::JavaObject* runtime = []() -> const jni::JavaObject* {
    auto cls = jni::JavaClass::Find("java.lang.Runtime");
    if (!cls) return new jni::JavaObject();
    auto r = cls->CallStatic("getRuntime", "()Ljava/lang/Runtime;", {});
    return new jni::JavaObject(r ? std::get<jni::JavaObject>(r->v) : jni::JavaObject());
  }();
  if (runtime->IsNull()) return -1;
  auto total = runtime->Call("totalMemory", "()J");
  auto free = runtime->Call("freeMemory", "()J");
  if (!total || !free) return -1;
  return static_cast<long>((std::get<int64_t>(total->v) - std::get<int64_t>(free->v)) / 1024);
}

// The stages whose highest resident size is reported, told apart by the milestones.
enum Stage { kBeforeCheck, kAnswer, kDownloads, kVerification, kAfter, kStages };
constexpr const char* kStageNames[kStages] = {"before_check", "answer_and_event", "downloads_and_unpacking",
                                              "verification", "after_verification"};

std::string Shorten(std::string_view text, size_t max = 160) {
  if (text.size() > max) return std::string(text.substr(0, max)) + "...";
  return std::string(text);
}

struct SlowFrame {
  uint64_t frame = 0;
  double seconds = 0;
  std::string before;               // the last line logged before the frame
  std::vector<std::string> during;  // lines logged while it ran (first few)
};

// The asset name in a milestone line: what lies between prefix and marker.
std::string FolderOf(const std::string& line, std::string_view prefix, std::string_view marker) {
  const size_t end = line.find(marker);
  return line.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

// Watches the run from inside the frame loop. Its own work per frame is a look at the lines
// logged since the last frame, so that it adds next to nothing to the frames it measures.
class Watcher : public FrameSystem {
 public:
  Watcher(LogCapture* log, double timeout) : log_(log), timeout_(timeout), begin_(Clock::now()) {}

  void Tick(double) override {
    Engine& engine = Engine::Get();
    const auto now = Clock::now();
    std::vector<LogLine> fresh = log_->Take();  // not a copy: answers run to megabytes
    // The engine reports a frame's work after the frame, so this is the one before; its lines are
    // those of the last look and of this one.
    if (engine.frameCount() > 1) Record(engine.frameCount() - 1, engine.lastFrameWorkSeconds(), fresh);
    for (const auto& l : fresh) {
      if (!serverCheck_ && l.text.rfind(kServerCheckLine, 0) == 0) {
        serverCheck_ = now;
        rssAtCheck_ = PeakRssKiB();
      }
      if (timeline_) {
        const double at = serverCheck_ ? Seconds(now - *serverCheck_) : -Seconds(now - begin_);
        std::fprintf(timeline_, "%8.3f %6llu %s\n", at, static_cast<unsigned long long>(engine.frameCount()),
                     Shorten(l.text).c_str());
      }
      tail_.push_back(Shorten(l.text));
      if (tail_.size() > 40) tail_.pop_front();
      if (l.text.empty()) continue;
      for (auto& m : milestones) {
        if (!m.matches(l.text)) continue;
        if (!m.first) m.first = now;
        m.last = now;
        if (m.key == milestones[0].key) folders_[FolderOf(l.text, "[GameEntry]: ", "资源下载成功")].downloaded = now;
        if (m.key == milestones[1].key) folders_[FolderOf(l.text, "", " unzip finished : ")].unzipped = now;
      }
    }
    lines_ += fresh.size();
    // The stage the run is in now: the milestones seen so far say.
    Stage stage = !serverCheck_ ? kBeforeCheck : kAnswer;
    if (milestones[4].first) stage = kDownloads;           // space checked
    if (milestones[2].first) stage = kVerification;        // a file verified
    if (milestones[3].first) stage = kAfter;               // the configuration installed
    if (const long rss = RssKiB(); rss > stagePeakKiB_[stage]) {
      stagePeakKiB_[stage] = rss;
      stagePeakKinds_[stage] = RssByKind();
      stageJavaHeapKiB_[stage] = javaHeapPeakKiB_;
    }
    javaHeapPeakKiB_ = std::max(javaHeapPeakKiB_, JavaHeapUsedKiB());
    if (!serverCheck_) javaHeapAtCheckKiB_ = JavaHeapUsedKiB();
    if (!previousLines_.empty()) lineBeforePrevious_ = previousLines_.back().text;
    previousLines_ = std::move(fresh);
    if (Framework::Inner::GameHasStarted()) {
      gameStarted_ = now;
      engine.Quit(0);
    } else if (timeout_ > 0 && Seconds(now - begin_) > timeout_) {
      engine.Quit(124);
    }
  }

  // The frame that created the game's object, read once the loop has stopped.
  void Finish() {
    Record(Engine::Get().frameCount(), Engine::Get().lastFrameWorkSeconds(), {});
  }

  std::optional<Clock::time_point> serverCheck_, gameStarted_;
  long rssAtCheck_ = 0;
  long stagePeakKiB_[kStages] = {};
  RssKinds stagePeakKinds_[kStages];
  long stageJavaHeapKiB_[kStages] = {};  // the Java heap's highest use up to each stage's peak
  long javaHeapPeakKiB_ = -1, javaHeapAtCheckKiB_ = -1;
  uint64_t frames_ = 0, overBudget_ = 0, overTwiceBudget_ = 0;
  double totalWork_ = 0, longestAfterCheck_ = 0;
  uint64_t lines_ = 0;
  Clock::time_point begin() const { return begin_; }
  std::FILE* timeline_ = nullptr;  // every line with its time from the server check (before it: negative)
  struct FolderTimes {
    std::optional<Clock::time_point> downloaded, unzipped;
  };
  std::map<std::string, FolderTimes> folders_;  // by asset name
  std::vector<SlowFrame> slowest_;  // longest first
  std::deque<std::string> tail_;    // the last lines logged, for a run that fails

 private:
  void Record(uint64_t frame, double seconds, const std::vector<LogLine>& fresh) {
    const double budget = 1.0 / kFrameRate;
    ++frames_;
    totalWork_ += seconds;
    overBudget_ += seconds > budget;
    overTwiceBudget_ += seconds > 2 * budget;
    // The start scene's first frames load the SDK's classes once; the update comes after.
    if (serverCheck_) longestAfterCheck_ = std::max(longestAfterCheck_, seconds);
    if (slowest_.size() == kSlowFramesShown && seconds <= slowest_.back().seconds) return;
    SlowFrame s;
    s.frame = frame;
    s.seconds = seconds;
    s.before = Shorten(lineBeforePrevious_);
    for (const std::vector<LogLine>* batch : {&std::as_const(previousLines_), &fresh})
      for (const auto& l : *batch)
        if (s.during.size() < 4) s.during.push_back(Shorten(l.text));
    slowest_.push_back(std::move(s));
    std::sort(slowest_.begin(), slowest_.end(), [](const auto& a, const auto& b) { return a.seconds > b.seconds; });
    if (slowest_.size() > kSlowFramesShown) slowest_.pop_back();
  }

  LogCapture* log_;
  double timeout_;
  Clock::time_point begin_;
  std::vector<LogLine> previousLines_;  // logged since the look before the last one
  std::string lineBeforePrevious_;      // the last line logged before those
};

struct RunOptions {
  std::string package, data, settings;
  double timeout = 600;
};

int RunBench(const RunOptions& o) {
  Log::SetConsoleEnabled(std::getenv("FERRY_BENCH_LOG") != nullptr);
  LogCapture log;

  Framework::Inner::BootOptions boot;
  boot.packagePath = o.package;
  boot.dataPath = o.data;
  boot.settingsPath = o.settings;
  const auto t0 = Clock::now();
  std::string why;
  if (!Framework::Inner::PrepareLauncher(boot, &why)) {
    std::fprintf(stderr, "ferry-launch-bench: %s\n", why.c_str());
    return 2;
  }
  // Without the Java side the start scene waits for the SDK for ever.
  if (!jni::Jvm::Available()) {
    std::fprintf(stderr, "ferry-launch-bench: the settings name no Java class path (javaClassPath)\n");
    return 2;
  }
  const double vmStart = Seconds(Clock::now() - t0);
  const long rssWithVm = PeakRssKiB();

  // A desktop host draws the screens every frame; so does the benchmark, into a file.
  const char* screensPath = std::getenv("FERRY_BENCH_SCREENS");
  std::FILE* screens = std::fopen(screensPath ? screensPath : "/dev/null", "w");
  if (!screens) {
    std::fprintf(stderr, "ferry-launch-bench: cannot write %s\n", screensPath);
    return 2;
  }
  Watcher watcher(&log, o.timeout);
  const char* timelinePath = std::getenv("FERRY_BENCH_TIMELINE");
  if (timelinePath && !(watcher.timeline_ = std::fopen(timelinePath, "w"))) {
    std::fprintf(stderr, "ferry-launch-bench: cannot write %s\n", timelinePath);
    std::fclose(screens);
    return 2;
  }
  Framework::Inner::TerminalFrontEnd frontEnd(Framework::Inner::TerminalFrontEnd::DialogAnswer::Confirm, screens, -1);

  Engine& engine = Engine::Get();
  engine.SetTargetFrameRate(kFrameRate);
  engine.AddSystem(&frontEnd);
  engine.AddSystem(&watcher);
  const int status = engine.Run();
  watcher.Finish();
  engine.RemoveSystem(&watcher);
  engine.RemoveSystem(&frontEnd);
  std::fclose(screens);
  if (watcher.timeline_) std::fclose(watcher.timeline_);

  if (!watcher.gameStarted_ || !watcher.serverCheck_) {
    std::fprintf(stderr, "ferry-launch-bench: the game did not start (exit status %d%s); last lines:\n", status,
                 status == 124 ? ", timed out" : "");
    for (const auto& l : watcher.tail_) std::fprintf(stderr, "  %s\n", l.c_str());
    return 1;
  }
  const double budget = 1.0 / kFrameRate;
  const double launch = Seconds(*watcher.gameStarted_ - *watcher.serverCheck_);
  const SlowFrame& worst = watcher.slowest_.front();
  std::printf("server_check_to_game_s %.3f\n", launch);
  std::printf("boot_to_server_check_s %.3f\n", Seconds(*watcher.serverCheck_ - watcher.begin()));
  std::printf("java_vm_start_s %.3f\n", vmStart);
  for (const auto& m : milestones) {
    if (!m.first) continue;
    std::printf("%s_first_s %.3f\n", m.key, Seconds(*m.first - *watcher.serverCheck_));
    std::printf("%s_last_s %.3f\n", m.key, Seconds(*m.last - *watcher.serverCheck_));
  }
  // One line a folder: "folder NAME DOWNLOADED_S UNZIPPED_S" (-1: not seen), from the server check.
  for (const auto& [name, t] : watcher.folders_) {
    auto at = [&](const std::optional<Clock::time_point>& p) { return p ? Seconds(*p - *watcher.serverCheck_) : -1.0; };
    std::printf("folder %s %.3f %.3f\n", name.c_str(), at(t.downloaded), at(t.unzipped));
  }
  std::printf("frames %llu\n", static_cast<unsigned long long>(watcher.frames_));
  std::printf("frame_budget_ms %.2f\n", budget * 1000);
  std::printf("longest_frame_ms %.2f\n", worst.seconds * 1000);
  std::printf("longest_frame_after_server_check_ms %.2f\n", watcher.longestAfterCheck_ * 1000);
  std::printf("mean_frame_work_ms %.3f\n", watcher.totalWork_ / std::max<uint64_t>(1, watcher.frames_) * 1000);
  std::printf("frames_over_budget %llu\n", static_cast<unsigned long long>(watcher.overBudget_));
  std::printf("frames_over_2x_budget %llu\n", static_cast<unsigned long long>(watcher.overTwiceBudget_));
  std::printf("log_lines %llu\n", static_cast<unsigned long long>(watcher.lines_));
  std::printf("rss_with_java_vm_kib %ld\n", rssWithVm);
  std::printf("rss_at_server_check_kib %ld\n", watcher.rssAtCheck_);
  std::printf("peak_rss_kib %ld\n", PeakRssKiB());
  for (int st = 0; st < kStages; ++st) std::printf("rss_peak_%s_kib %ld\n", kStageNames[st], watcher.stagePeakKiB_[st]);
  for (int st = 0; st < kStages; ++st)
    std::printf("rss_kinds_at_peak_%s_kib anon %ld file %ld\n", kStageNames[st], watcher.stagePeakKinds_[st].anon,
                watcher.stagePeakKinds_[st].file);
  for (int st = 0; st < kStages; ++st)
    std::printf("java_heap_used_by_peak_%s_kib %ld\n", kStageNames[st], watcher.stageJavaHeapKiB_[st]);
  std::printf("java_heap_used_at_server_check_kib %ld\n", watcher.javaHeapAtCheckKiB_);
  std::printf("java_heap_used_peak_kib %ld\n", watcher.javaHeapPeakKiB_);
  std::printf("# slowest frames (work ms, frame, last line before it, lines logged around it)\n");
  for (const auto& s : watcher.slowest_) {
    std::printf("#  %8.2f ms  frame %llu  after: %s\n", s.seconds * 1000, static_cast<unsigned long long>(s.frame),
                Shorten(s.before).c_str());
    for (const auto& d : s.during) std::printf("#              during: %s\n", Shorten(d).c_str());
  }
  return 0;
}

// ---- content generator ----

struct GenOptions {
  std::string out;
  int folders = 8;
  double mbPerFolder = 32;
  int totalFiles = 4000;
  uint32_t seed = 1;
};

// Text-like bytes: words from a small vocabulary with numbers, which deflate packs to about a
// quarter, like the game's JSON and tables.
void FillCompressible(std::mt19937_64& rng, std::string& buf) {
  static const char* const kWords[] = {"level", "enemy", "spawn", "\"hp\":", "\"pos\":[", "],", "{\"id\":",
                                       "}", "texture", "mesh", "anim", "loot", "quest", "\n", " ", ","};
  size_t i = 0;
  while (i < buf.size()) {
    uint64_t r = rng();
    std::string piece = kWords[r % std::size(kWords)];
    if ((r >> 8) % 3 == 0) piece += std::to_string((r >> 16) % 10000);
    for (char c : piece) {
      if (i == buf.size()) break;
      buf[i++] = c;
    }
  }
}

void FillIncompressible(std::mt19937_64& rng, std::string& buf) {
  size_t i = 0;
  while (i + 8 <= buf.size()) {
    uint64_t r = rng();
    std::memcpy(&buf[i], &r, 8);
    i += 8;
  }
  for (; i < buf.size(); ++i) buf[i] = static_cast<char>(rng());
}

int Generate(const GenOptions& o) {
  if (o.out.empty() || o.folders <= 0 || o.totalFiles < o.folders || o.mbPerFolder <= 0) {
    std::fprintf(stderr, "ferry-launch-bench gen: needs --out, folders > 0, files >= folders, mb > 0\n");
    return 2;
  }
  std::mt19937_64 rng(o.seed);
  const int64_t folderBytes = static_cast<int64_t>(o.mbPerFolder * 1024 * 1024);
  int64_t written = 0, files = 0;
  for (int f = 0; f < o.folders; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "Assets%02d", f);
    const int count = o.totalFiles / o.folders + (f < o.totalFiles % o.folders ? 1 : 0);
    // Sizes between a quarter and seven quarters of the mean, scaled to the folder's total.
    std::vector<double> weights(count);
    std::uniform_real_distribution<double> spread(0.25, 1.75);
    double sum = 0;
    for (double& w : weights) sum += (w = spread(rng));
    int64_t left = folderBytes;
    std::string buf;
    for (int i = 0; i < count; ++i) {
      int64_t size = i + 1 == count ? left : static_cast<int64_t>(folderBytes * weights[i] / sum);
      size = std::max<int64_t>(0, std::min(size, left));
      left -= size;
      buf.resize(static_cast<size_t>(size));
      const bool compressible = rng() % 2 == 0;
      if (compressible) FillCompressible(rng, buf);
      else FillIncompressible(rng, buf);
      char rel[64];
      std::snprintf(rel, sizeof rel, "group%02d/%s_%04d.%s", i % 8, compressible ? "table" : "blob", i,
                    compressible ? "txt" : "bin");
      fs::path path = fs::path(o.out) / name / rel;
      std::error_code ec;
      fs::create_directories(path.parent_path(), ec);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
      if (!out) {
        std::fprintf(stderr, "ferry-launch-bench gen: cannot write %s\n", path.c_str());
        return 1;
      }
      written += size;
      ++files;
    }
  }
  std::printf("generated %lld files, %lld bytes in %d folders under %s\n", static_cast<long long>(files),
              static_cast<long long>(written), o.folders, o.out.c_str());
  return 0;
}

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: ferry-launch-bench --package PATH --data DIR --settings FILE [--timeout S]\n"
               "       ferry-launch-bench gen --out DIR [--folders N] [--mb MB_PER_FOLDER] [--files TOTAL] [--seed S]\n"
               "The settings name the SDK's jars (javaClassPath). Set FERRY_BENCH_LOG=1 to see the launcher's\n"
               "log on stderr, FERRY_BENCH_SCREENS=FILE to keep the screens' lines,\n"
               "FERRY_BENCH_TIMELINE=FILE to keep every log line with its time from the server check.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool gen = !args.empty() && args[0] == "gen";
  RunOptions run;
  GenOptions g;
  for (size_t i = gen ? 1 : 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "ferry-launch-bench: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string& v = args[++i];
    if (gen && a == "--out") g.out = v;
    else if (gen && a == "--folders") g.folders = std::atoi(v.c_str());
    else if (gen && a == "--mb") g.mbPerFolder = std::atof(v.c_str());
    else if (gen && a == "--files") g.totalFiles = std::atoi(v.c_str());
    else if (gen && a == "--seed") g.seed = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else if (!gen && a == "--package") run.package = v;
    else if (!gen && a == "--data") run.data = v;
    else if (!gen && a == "--settings") run.settings = v;
    else if (!gen && a == "--timeout") run.timeout = std::atof(v.c_str());
    else {
      std::fprintf(stderr, "ferry-launch-bench: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (gen) return Generate(g);
  if (run.package.empty() || run.data.empty() || run.settings.empty()) {
    std::fprintf(stderr, "ferry-launch-bench: --package, --data and --settings are required\n");
    Usage(stderr);
    return 2;
  }
  return RunBench(run);
}
