// The order of what an update does, with the slow parts (reading the answer, writing the server
// copy) off the main thread.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/launch/launch_fixture.h"

namespace ferry::test {
namespace {

// Records, with each event, what the data folder and the log held when it was sent.
class SnapshotBridge : public AnalyticsBridge {
 public:
  SnapshotBridge(std::vector<LoggedEvent>* events, const fs::path& copy, const platform::LogCapture* log,
                 std::vector<std::string>* installedAtEvent, std::vector<size_t>* logLinesAtEvent)
      : AnalyticsBridge(events), copy_(copy), log_(log), installed_(installedAtEvent), lines_(logLinesAtEvent) {}
  // The base call comes first, and each event then adds exactly one entry to both vectors. That
  // keeps entry i of either vector a description of events[i], which is how the tests look them
  // up.
  void logCustomEvent(const NimboNS::NString& name, const std::optional<NimboNS::JsonMap>& data) override {
    AnalyticsBridge::logCustomEvent(name, data);
    std::error_code ec;
    // A missing file is recorded as an empty string instead of being skipped, since a skipped
    // entry would shift every later index.
    installed_->push_back(fs::exists(copy_, ec) ? ReadFile(copy_) : std::string());
    lines_->push_back(log_->Lines().size());
  }

 private:
  // Held by value because the factory passes a temporary path. The pointers below are borrowed
  // from the fixture, which has to outlive the bridge.
  fs::path copy_;
  const platform::LogCapture* log_;
  std::vector<std::string>* installed_;
  std::vector<size_t>* lines_;
};

class UpdateEffectsOrderTest : public LaunchFlowTest {
 protected:
  // Call this before the scene starts and while events is still empty. An event recorded through
  // another bridge would have no snapshot, and the indices would no longer match.
  void InstallSnapshotBridge() {
    NimboNS::NimboSdk::ResetForTesting();
    NimboNS::NimboSdk::SetFactory([this]() -> std::unique_ptr<NimboNS::NimboBase> {
      NimboNS::NimboBase::InitCallbackManager();
      return std::make_unique<SnapshotBridge>(&events, data / "HotUpdateConfig.json", &log, &installedAtEvent,
                                              &logLinesAtEvent);
    });
  }
  // Finds the first event of that name, so a repeated event is judged by its earliest occurrence.
  size_t EventIndex(const std::string& name) const {
    auto it = std::find_if(events.begin(), events.end(), [&](const LoggedEvent& e) { return e.name == name; });
    EXPECT_NE(it, events.end()) << name;
    return static_cast<size_t>(it - events.begin());
  }
  // Matches a fragment anywhere in a line and takes the first hit, so the fragment must not also
  // occur in an earlier, unrelated line.
  size_t LineIndex(const std::string& fragment) const {
    auto texts = log.Texts();
    auto it = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(fragment) != std::string::npos; });
    EXPECT_NE(it, texts.end()) << fragment;
    return static_cast<size_t>(it - texts.begin());
  }

  std::vector<std::string> installedAtEvent;
  std::vector<size_t> logLinesAtEvent;
};

TEST_F(UpdateEffectsOrderTest, AServerCopyOfManyFilesKeepsTheOrderOfLogLinesEventsAndTheInstall) {
  MakePackage(PackageCopy());
  Content content = BaseContent();
  // Enough entries that the answer, its log lines and the event's content are large ones.
  for (int i = 0; i < 400; ++i) content["Config"]["table_" + std::to_string(i) + ".json"] = std::to_string(i);
  HotUpdateConfig released = Publish(content);
  // Guards the premise of the test: a smaller answer would pass without exercising the handling of
  // large lines.
  ASSERT_GT(serverContent.size(), platform::Log::kLargeLineBytes);
  InstallSnapshotBridge();
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();

  const std::vector<std::string> lines{"CorvelGettingHotPatch ready to get the hot patch",
                                       "get response from",
                                       "[GameEntry]: 读取到HotUpdateConfig : ",
                                       "[GameEntry]: content -- ",
                                       "[GameEntry]: AllAssetDownloadOver",
                                       "[HotUpdate]: 初始化热更新结束！"};
  // Comparing neighbours is enough, as a strict order between each pair orders the whole list.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LT(LineIndex(lines[i - 1]), LineIndex(lines[i])) << lines[i];

  const std::vector<std::string> order{"beginLoadConfig", "endLoadConfig", "hotpatch_json_success", "beginUpdataSource",
                                       "hotpatch_finish", "endUpdataSource"};
  for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(EventIndex(order[i - 1]), EventIndex(order[i])) << order[i];
  EXPECT_EQ(events[EventIndex("hotpatch_json_success")].data["content"], released.ToIndentedJson());

  // The server copy is on disk before the events that report it, and the code loads after them.
  const size_t finish = EventIndex("hotpatch_finish");
  // At this event the file may be absent or hold something else, but not yet the released copy.
  // The event carries the indented form, while the disk is compared with the compact one.
  EXPECT_NE(installedAtEvent[EventIndex("hotpatch_json_success")], released.ToCompactJson());
  EXPECT_EQ(installedAtEvent[finish], released.ToCompactJson());
  // If 12 lines were logged when the event was sent, a line at index 12 or higher came later, and
  // one at index 11 or lower was already there.
  EXPECT_LE(logLinesAtEvent[finish], LineIndex("[HotUpdate]: 初始化热更新结束！"));
  EXPECT_GT(logLinesAtEvent[finish], LineIndex("[GameEntry]: AllAssetDownloadOver"));
}

TEST_F(UpdateEffectsOrderTest, AFailedWriteOfTheServerCopyIsLoggedAndTheGameStillStarts) {
  MakePackage(PackageCopy());
  Publish(BaseContent());
  // A folder where the file should be: the rename over it fails.
  fs::create_directories(data / "HotUpdateConfig.json" / "in the way");
  // The fixture's own bridge stays in place here, since this test needs no snapshots.
  StartLoadScene();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  EXPECT_TRUE(log.Contains(platform::LogLevel::Error, "cannot write " + (data / "HotUpdateConfig.json").string()));
  EXPECT_LT(LineIndex("cannot write "), LineIndex("[GameEntry]: AllAssetDownloadOver"));
  // The finish event is still sent after the failed write; only its presence is checked, not the
  // result it reports.
  ASSERT_NE(Last("hotpatch_finish"), nullptr);
}

}  // namespace
}  // namespace ferry::test
