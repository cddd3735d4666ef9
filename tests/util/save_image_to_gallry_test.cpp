#include "ferry/util/save_image_to_gallry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ferry/platform/application.h"
#include "ferry/platform/deployment_settings.h"
#include "ferry/platform/game_object.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/java_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/util/local_time.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using ferry::test::ReadFile;

using ferry::test::LocalTime;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A data folder and a gallery root of the test's own, and a clock stopped at one instant.
template <class Base>
class GalleryFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ferry::platform::ApplicationConfig config;
    config.dataPath = (dir / "data").string();
    fs::create_directories(config.dataPath);
    ferry::platform::Application::Configure(config);
    ferry::platform::DeploymentSettings settings;
    settings.androidGalleryRoot = (dir / "DCIM").string() + "/";
    ferry::platform::InstallDeploymentSettings(settings);
    SaveImageToGallry::SetClockForTesting([this] { return now; });
    gallery = ferry::platform::GameObject::Create("Gallery")->AddComponent<SaveImageToGallry>();
  }
  void TearDown() override {
    SaveImageToGallry::SetClockForTesting(nullptr);
    ferry::platform::InstallDeploymentSettings({});
    ferry::platform::Application::Configure({});
    Base::TearDown();
  }
  // Runs the task to its end.
  void Finish(const ferry::platform::TaskHandle& task) {
    for (int i = 0; i < 5 && task.Running(); ++i) this->Step();
    EXPECT_FALSE(task.Running());
  }

  ferry::test::TempDir dir;
  Clock::time_point now = LocalTime(2024, 3, 5, 14, 7, 9, 123456);
  SaveImageToGallry* gallery = nullptr;
};

using SaveImageToGallryTest = GalleryFixture<ferry::test::EngineTest>;

// Tests the time-mark format: local time, two digits per field, four truncated fraction digits.
TEST(TimeMarkTest, FormatsLocalTimeWithFourFractionDigits) {
  struct Case {
    Clock::time_point t;
    const char* want;
  };
  const Case cases[] = {
      {LocalTime(2024, 3, 5, 14, 7, 9, 123400), "202403051407091234"},
      {LocalTime(2024, 3, 5, 14, 7, 9, 123499), "202403051407091234"},
      {LocalTime(1999, 12, 31, 23, 59, 59, 999999), "199912312359599999"},
      {LocalTime(2030, 1, 1, 0, 0, 0, 0), "203001010000000000"},
      {LocalTime(2024, 2, 29, 9, 5, 3, 50), "202402290905030000"},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveImageToGallry::TimeMark(c.t), c.want);
}

// Tests that both saves create their missing folder and name the file by the time mark, with
// ".jpg" for the data folder and ".png" for the gallery, and end after the end of the frame.
TEST_F(SaveImageToGallryTest, SavesCreateTheirFolderAndNameByTheTimeMark) {
  struct Case {
    const char* name;
    bool android;
    fs::path file;
  };
  const Case cases[] = {
      {"pc", false, dir / "data" / "Pictures" / "202403051407091234.jpg"},
      {"android", true, dir / "DCIM" / "NewFolder" / "202403051407091234.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(fs::exists(c.file.parent_path()));
    auto task = c.android ? gallery->SaveToAndroid(Bytes("image-" + std::string(c.name)), "NewFolder")
                          : gallery->SaveToPc(Bytes("image-" + std::string(c.name)), "Pictures");
    EXPECT_TRUE(task.Running()) << "the task waits for the end of the frame";
    ASSERT_TRUE(fs::exists(c.file));
    EXPECT_EQ(ReadFile(c.file), "image-" + std::string(c.name));
    Finish(task);
  }
  EXPECT_EQ(SaveImageToGallry::GalleryRoot(), (dir / "DCIM").string() + "/");
  // Without a Java VM the file stays, unregistered, and the log says why.
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Warning, "is not registered with the gallery"));
}

// Tests that two saves within the same ten-thousandth of a second share a name and the second
// replaces the first.
TEST_F(SaveImageToGallryTest, SameInstantSavesOverwrite) {
  auto first = gallery->SaveToAndroid(Bytes("first, and longer than the second"), "G");
  now += std::chrono::microseconds(40);  // still .1234
  auto second = gallery->SaveToAndroid(Bytes("second"), "G");
  Finish(first);
  Finish(second);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "DCIM" / "G")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(files[0]), "second");
}

// Tests that a file-system error ends the task with an error line and nothing thrown.
TEST_F(SaveImageToGallryTest, FileSystemErrorsEndTheTask) {
  ferry::test::WriteFile(dir / "DCIM", "a file where the gallery should be");
  Finish(gallery->SaveToAndroid(Bytes("x"), "G"));
  ferry::test::WriteFile(dir / "data" / "Pictures", "a file where the folder should be");
  Finish(gallery->SaveToPc(Bytes("x"), "Pictures"));
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error, "SaveImageToGallry.SaveToAndroid: could not create"));
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Error, "SaveImageToGallry.SaveToPc: could not create"));
  EXPECT_FALSE(log.Contains("threw"));
}

// ---- registration through a real Java VM ----

using SaveImageToGallryJavaTest = GalleryFixture<ferry::test::JavaTest>;
constexpr const char* kPermissions = "com.ferry.engine.AndroidPermissions";
constexpr const char* kHelper = "com.pemlo.saveimglib.SaveImageActivity";

// Tests that with the permission held the new gallery file is handed to the helper activity's
// scanFile with its full path and "SAVESUCCESS".
TEST_F(SaveImageToGallryJavaTest, GrantedPermissionRegistersTheFile) {
  ScriptReturn(kPermissions, "hasUserAuthorizedPermission", "true");
  Finish(gallery->SaveToAndroid(Bytes("png bytes"), "GLENMARSH"));
  std::string path = (dir / "DCIM" / "GLENMARSH" / "202403051407091234.png").string();
  EXPECT_EQ(ReadFile(path), "png bytes");
  ferry::platform::Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 3u) << calls.dump();
  EXPECT_EQ(calls[0]["class"], kPermissions);
  EXPECT_EQ(calls[0]["method"], "hasUserAuthorizedPermission");
  EXPECT_EQ(calls[0]["args"], ferry::platform::Json::parse(R"(["android.permission.WRITE_EXTERNAL_STORAGE"])"));
  EXPECT_EQ(calls[1]["class"], kHelper);
  EXPECT_EQ(calls[1]["method"], "<init>");
  EXPECT_EQ(calls[2]["method"], "scanFile");
  EXPECT_EQ(calls[2]["args"], (ferry::platform::Json::array({path, "SAVESUCCESS"})));
  EXPECT_EQ(calls[2]["types"], ferry::platform::Json::parse(R"(["String","String"])"));
}

// Tests that without the permission it is requested, the helper is not called and the file stays.
TEST_F(SaveImageToGallryJavaTest, DeniedPermissionIsRequestedAndTheFileStays) {
  ScriptReturn(kPermissions, "hasUserAuthorizedPermission", "false");
  Finish(gallery->SaveToAndroid(Bytes("png bytes"), "GLENMARSH"));
  EXPECT_TRUE(fs::exists(dir / "DCIM" / "GLENMARSH" / "202403051407091234.png"));
  ferry::platform::Json calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2u) << calls.dump();
  EXPECT_EQ(calls[0]["method"], "hasUserAuthorizedPermission");
  EXPECT_EQ(calls[1]["class"], kPermissions);
  EXPECT_EQ(calls[1]["method"], "requestUserPermission");
  EXPECT_EQ(calls[1]["args"], ferry::platform::Json::parse(R"(["android.permission.WRITE_EXTERNAL_STORAGE"])"));
}

// Tests that a failing helper (it throws) is a warning, not a crash, and the task still ends.
TEST_F(SaveImageToGallryJavaTest, FailingHelperIsLogged) {
  ScriptReturn(kPermissions, "hasUserAuthorizedPermission", "true");
  ScriptThrow(kHelper, "scanFile", "media scanner gone");
  Finish(gallery->SaveToAndroid(Bytes("png bytes"), "GLENMARSH"));
  EXPECT_TRUE(log.Contains(ferry::platform::LogLevel::Warning, "scanFile failed"));
  EXPECT_TRUE(log.Contains("media scanner gone"));
}

}  // namespace
