// The launcher's analytics events as they reach the SDK bridge: every key of every event, with the
// JSON type its receivers expect, checked over real runs of the launch flow.

#include <regex>
#include <set>

#include "tests/support/idle_workers.h"
#include "tests/launch/launch_fixture.h"

namespace ferry::test {
namespace {

enum class Kind {
  None,     // the event carries no keys
  Int32,    // a JSON integer that fits int32 (the millisecond tick count)
  Text,     // any JSON string
  Flag,     // "True" or "False"
  Decimal,  // an integer written as a JSON string
  Seconds,  // seconds written with the pattern "00.0"
};

struct Key {
  const char* event;
  const char* key;  // null with Kind::None
  Kind kind;
};

const Key kKeys[] = {
    {"gameStart", nullptr, Kind::None},
    {"hotpatch_start", nullptr, Kind::None},
    {"beginLoadConfig", "duration", Kind::Int32},
    {"failLoadConfig", "duration", Kind::Int32},
    {"hotpatch_json_fail", "fail_reason", Kind::Text},
    {"endLoadConfig", "duration", Kind::Int32},
    {"hotpatch_json_success", "content", Kind::Text},
    {"hotpatch_json_success", "target_game_version", Kind::Text},
    {"hotpatch_json_success", "target_game_version_code", Kind::Decimal},
    {"hotpatch_json_success", "need_update", Kind::Flag},
    {"hotpatch_json_success", "game_version", Kind::Text},
    {"hotpatch_json_success", "game_version_code", Kind::Decimal},
    {"beginUpdataSource", "duration", Kind::Int32},
    {"hotpatch_download_fail", "url", Kind::Text},
    {"hotpatch_download_fail", "retry_time", Kind::Decimal},
    {"hotpatch_download_fail", "retry_all_time", Kind::Flag},
    {"hotpatch_download_fail", "fail_reason", Kind::Text},
    {"hotpatch_download_fail", "game_version", Kind::Text},
    {"hotpatch_download_fail", "game_version_code", Kind::Decimal},
    {"failUpdataSource", "duration", Kind::Int32},
    {"hotpatch_finish", "using_time", Kind::Seconds},
    {"hotpatch_finish", "is_success", Kind::Flag},
    {"hotpatch_finish", "needupdate", Kind::Flag},   // after a completed update
    {"hotpatch_finish", "need_update", Kind::Flag},  // when the player quits after a failed download
    {"hotpatch_finish", "game_version", Kind::Text},
    {"hotpatch_finish", "game_version_code", Kind::Decimal},
    {"endUpdataSource", "duration", Kind::Int32},
};

bool Fits(const Json& v, Kind kind) {
  static const std::regex decimal("-?[0-9]+");
  static const std::regex seconds("[0-9]{2,}\\.[0-9]");
  switch (kind) {
    case Kind::None: return false;
    case Kind::Int32:
      return v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
    case Kind::Text: return v.is_string();
    case Kind::Flag: return v == "True" || v == "False";
    case Kind::Decimal: return v.is_string() && std::regex_match(v.get<std::string>(), decimal);
    case Kind::Seconds: return v.is_string() && std::regex_match(v.get<std::string>(), seconds);
  }
  return false;
}

class AnalyticsEventsTest : public LaunchFlowTest {
 protected:
  // Checks every event logged so far against the table and notes the (event, key) pairs seen.
  void CheckEvents() {
    for (const auto& e : events) {
      SCOPED_TRACE(e.name + " " + e.data.dump());
      bool known = false;
      for (const auto& k : kKeys) known = known || e.name == k.event;
      EXPECT_TRUE(known) << "an event the launcher does not send";
      ASSERT_TRUE(e.data.is_null() || e.data.is_object());
      if (e.data.empty()) seen.insert({e.name, ""});
      for (const auto& [key, value] : e.data.items()) {
        const Key* row = nullptr;
        for (const auto& k : kKeys)
          if (e.name == k.event && k.key && key == k.key) row = &k;
        if (!row) {
          ADD_FAILURE() << "unexpected key " << key;
          continue;
        }
        EXPECT_TRUE(Fits(value, row->kind)) << key << " = " << value.dump();
        seen.insert({e.name, key});
      }
    }
    events.clear();
  }

  std::set<std::pair<std::string, std::string>> seen;
};

// Tests each key's JSON type over two runs that together send every event and every key: a
// failed query retried to a completed update, and a failed download the player gives up on.
TEST_F(AnalyticsEventsTest, EveryKeyHasTheTypeItsReceiversExpect) {
  MakePackage(PackageCopy());
  HotUpdateConfig released = Publish(BaseContent());
  server.PushFault("/getBunble", Fault().Status(500));
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  Confirm();
  ASSERT_TRUE(RunUntilGameStarts()) << DialogText();
  CheckEvents();

  // A new process whose update fails; the player quits at the dialog.
  engine().Reset();
  WaitForIdleWorkers();  // the last process's workers may still be clearing Temp
  fs::remove_all(data);
  fs::create_directories(data);
  InstallBridge();
  GlobalSDKAdapter::IsSDKInitSuccess = true;
  const std::string configZip = "/cdn/r1/" + released.GetAssetHotUpdateData("Config")->FolderName;
  server.SetFault(configZip, Fault().Status(500));
  StartLoadScene();
  ASSERT_TRUE(RunUntilDialog());
  EXPECT_EQ(DialogText(), "T582");
  Dialog()->OnClickCancelBtn();
  Step();
  EXPECT_TRUE(engine().QuitRequested());
  CheckEvents();

  for (const auto& k : kKeys)
    EXPECT_EQ(seen.count({k.event, k.key ? k.key : ""}), 1u) << k.event << " " << (k.key ? k.key : "(no keys)");
}

}  // namespace
}  // namespace ferry::test
