// Local image analysis is available only when the active provider profile offers a local
// image-analysis model; the provider configuration is read from its file on every question.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "photos/local_analysis.h"

namespace photos {
namespace {

class LocalAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "photos-local-analysis-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string, and
    // dir_ is taken from it only after the call succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "providers.json";
    ASSERT_EQ(setenv("VESK_PROVIDERS_FILE", file_.c_str(), 1), 0);
  }
  // The variable is unset before the directory is removed, so later tests in the process do not
  // read a path that no longer exists.
  void TearDown() override {
    unsetenv("VESK_PROVIDERS_FILE");
    std::filesystem::remove_all(dir_);
  }
  // The file is truncated on every call, so each write replaces the whole file instead of
  // appending to the previous case's text.
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << text; }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

// Builds one "local" profile whose "active" key appears only when `active` is set, so the same
// models can be tried on an inactive profile; `models` is spliced raw into the array, so callers
// pass comma-separated JSON objects.
std::string profile_file(const std::string& models, const std::string& selected, bool active) {
  return std::string("{") + (active ? "\"active\": \"local\", " : "") +
         "\"profiles\": [{\"provider_id\": \"local\", \"dialect\": \"chat-completions\", "
         "\"base_url\": \"http://127.0.0.1:8080/v1\", \"selected_model\": \"" +
         selected + "\", \"models\": [" + models + "]}]}";
}

TEST_F(LocalAnalysisTest, AvailableOnlyForAnActiveLocalImageModel) {
  const LocalAnalysis unavailable = LocalAnalysisUnavailable{kLocalVisionUnavailableMessage};
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    LocalAnalysis expected;
  };
  const std::string text_model = R"({"id": "text-3b"})";
  const std::string vision_model = R"({"id": "vision-7b", "label": "Vision 7B", "local_image_analysis": true})";
  // Only the last case has a model marked local_image_analysis, listed after a text model that is
  // the selected one; the expected ready value carries that model's label, not its id.
  const Case cases[] = {
      {"no providers file", std::nullopt, unavailable},
      {"a file that does not read", "{\"profiles\": [", unavailable},
      {"no profile", R"({"profiles": []})", unavailable},
      {"a local model on a profile that is not active", profile_file(vision_model, "vision-7b", false), unavailable},
      {"an active profile whose models analyse no images", profile_file(text_model, "text-3b", true), unavailable},
      {"an active profile with a local image-analysis model", profile_file(text_model + ", " + vision_model, "text-3b", true),
       LocalAnalysisReady{"Vision 7B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case so that the no-file case does not see the previous
    // case's text.
    std::filesystem::remove(file_);
    if (c.file) write(*c.file);
    EXPECT_EQ(local_analysis_availability(), c.expected);
  }
}

TEST_F(LocalAnalysisTest, TheConfigurationIsReadAnewEachTime) {
  write(R"({"profiles": []})");
  EXPECT_TRUE(std::holds_alternative<LocalAnalysisUnavailable>(local_analysis_availability()));
  // This model has no label, and the expected ready value carries its id instead.
  write(profile_file(R"({"id": "eye", "local_image_analysis": true})", "eye", true));
  EXPECT_EQ(local_analysis_availability(), LocalAnalysis(LocalAnalysisReady{"eye"}));
  std::filesystem::remove(file_);
  EXPECT_TRUE(std::holds_alternative<LocalAnalysisUnavailable>(local_analysis_availability()));
}

}  // namespace
}  // namespace photos
