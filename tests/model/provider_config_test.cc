// The providers file: what a good file yields, the line every broken file is reported at, where
// the file is looked for, and where keys come from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kestrow/api_key.h"
#include "kestrow/provider_config.h"

namespace kestrow {
namespace {

namespace fs = std::filesystem;

// A scratch directory removed at the end of the test, and environment variables restored.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds the process id and the test's name, so parallel runs and separate
    // tests do not collide. It is removed first in case an earlier run left it behind.
    dir_ = fs::temp_directory_path() /
           ("kestrow-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // These are the variables the tests change. Each value, or its absence, is saved so TearDown
    // can restore it exactly.
    for (const char* name : {"VESK_PROVIDERS_FILE", "XDG_CONFIG_HOME", "HOME", "KESTROW_TEST_KEY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A variable that was absent before the test is unset again rather than set to an empty
      // value.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir_);
  }
  // Creates any missing parent directories. Binary mode writes the text without newline
  // translation.
  fs::path write(const fs::path& relative, const std::string& text) {
    const auto path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The file covers both dialects and both key sources. The second profile, "local", is the active
// one and leaves several optional fields out, so the defaults can be checked.
constexpr const char* kGoodFile = R"({
  "active": "local",
  "profiles": [
    {
      "provider_id": "hosted",
      "label": "Hosted models",
      "dialect": "messages",
      "base_url": "https://models.example.com/v1",
      "key_env": "HOSTED_MODEL_KEY",
      "selected_model": "large-2",
      "models": [{"id": "large-2", "label": "Large 2"}, {"id": "small-1"}],
      "discovery_negotiated": true,
      "headers": {"service-version": "2024-01-01"},
      "ca_file": "~/.config/vesk/hosted-ca.pem"
    },
    {
      "provider_id": "local",
      "dialect": "chat-completions",
      "base_url": "http://127.0.0.1:8080/v1",
      "selected_model": "vision-7b",
      "models": [{"id": "text-3b"}, {"id": "vision-7b", "label": "Vision 7B", "local_image_analysis": true}],
      "key_file": "~/.config/vesk/local.key"
    }
  ]
}
)";

TEST(ProviderConfigTest, GoodFileYieldsEveryField) {
  auto config = ProviderConfig::parse(kGoodFile, "providers.json");
  ASSERT_TRUE(config) << config.error().display_chain();
  ASSERT_EQ(config->profiles().size(), 2u);

  // The expected profile is built field by field, and the whole parsed profile is compared with it
  // in one equality check.
  ProviderProfile hosted;
  hosted.provider_id = "hosted";
  hosted.label = "Hosted models";
  hosted.dialect = Dialect::Messages;
  hosted.base_url = "https://models.example.com/v1";
  hosted.key = {KeySource::Kind::Environment, "HOSTED_MODEL_KEY"};
  hosted.selected_model = "large-2";
  // Each model entry is its id, its label, and its local_image_analysis flag, which defaults to
  // false when absent.
  hosted.models = {{"large-2", "Large 2", false}, {"small-1", "", false}};
  hosted.discovery_negotiated = true;
  hosted.extra_headers = {{"service-version", "2024-01-01"}};
  hosted.ca_file = "~/.config/vesk/hosted-ca.pem";
  EXPECT_EQ(config->profiles()[0], hosted);

  // active_profile points at the profile whose id `active` names.
  const auto* active = config->active_profile();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->provider_id, "local");
  EXPECT_EQ(active->dialect, Dialect::ChatCompletions);
  // A key_file path is kept as written, "~/" included. resolve_key expands it later under HOME, as
  // KeysComeFromTheirVariableOrFile shows.
  EXPECT_EQ(active->key, (KeySource{KeySource::Kind::File, "~/.config/vesk/local.key"}));
  // Fields missing from the profile default to false, no headers and no ca_file.
  EXPECT_FALSE(active->discovery_negotiated);
  EXPECT_TRUE(active->extra_headers.empty());
  EXPECT_TRUE(active->ca_file.empty());

  // Labels fall back to ids.
  EXPECT_EQ(config->profiles()[0].display_label(), "Hosted models");
  // A profile without a label shows its provider id.
  EXPECT_EQ(active->display_label(), "local");
  EXPECT_EQ(config->profiles()[0].models[0].display_label(), "Large 2");
  EXPECT_EQ(config->profiles()[0].models[1].display_label(), "small-1");

  // profile() returns a pointer into profiles(), or nullptr for an unknown id.
  EXPECT_EQ(config->profile("hosted"), &config->profiles()[0]);
  EXPECT_EQ(config->profile("elsewhere"), nullptr);
  ASSERT_NE(active->model("vision-7b"), nullptr);
  EXPECT_EQ(active->model("nope"), nullptr);
}

TEST(ProviderConfigTest, LocalImageModelPrefersTheSelectedOne) {
  ProviderProfile profile;
  // With no selection the first flagged model, b, is chosen. Selecting c, which is flagged, picks
  // c. Selecting a, which is not flagged, falls back to b. With no flagged model the result is
  // nullptr.
  profile.models = {{"a", "", false}, {"b", "", true}, {"c", "", true}};
  EXPECT_EQ(profile.local_image_model()->id, "b");
  profile.selected_model = "c";
  EXPECT_EQ(profile.local_image_model()->id, "c");
  profile.selected_model = "a";
  EXPECT_EQ(profile.local_image_model()->id, "b");
  profile.models = {{"a", "", false}};
  EXPECT_EQ(profile.local_image_model(), nullptr);
}

TEST(ProviderConfigTest, NoActiveProfileUnlessTheFileMarksOne) {
  // An empty object, an empty profile list, and a null `active` all parse, and none of them has an
  // active profile.
  for (const char* text : {R"({})", R"({"profiles": []})", R"({"active": null, "profiles": [
      {"provider_id": "p", "dialect": "messages", "base_url": "https://x.example"}]})"}) {
    auto config = ProviderConfig::parse(text, "f");
    ASSERT_TRUE(config) << text << ": " << config.error().display_chain();
    EXPECT_EQ(config->active_profile(), nullptr) << text;
  }
}

// `line` is the 1-based line of the value at fault. `says` is a fragment of the expected reason.
struct BrokenCase {
  const char* what;
  std::string text;
  int line;
  const char* says;
};

// Every broken file is reported with the file's name and the line of the value at fault, and the
// reason in words; none of them yields a configuration.
TEST(ProviderConfigTest, BrokenFilesNameFileAndLine) {
  const std::vector<BrokenCase> cases = {
      {"missing comma", "{\n  \"profiles\": [\n    {\"provider_id\": \"p\"\n     \"dialect\": \"messages\"}\n  ]\n}", 4,
       "unexpected string literal; expected '}'"},
      // The text ends on line 2's newline: the last line holding anything is the one named.
      {"unterminated", "{\n  \"profiles\": [\n", 2, "syntax error while parsing value - unexpected end of input"},
      {"number running into a new line", "{\"profiles\": [],\n \"active\": 12\n  x}", 3, "syntax error"},
      {"text after the value", "{}\n\nextra", 3, "syntax error while parsing value - invalid literal"},
      {"duplicate member", "{\n \"profiles\": [],\n \"profiles\": []\n}", 3, "duplicate field `profiles`"},
      {"not an object", "[\n]", 1, "must be an object, not an array"},
      {"profiles not an array", "{\n\"profiles\":\n {}\n}", 3, "`profiles` must be an array, not an object"},
      {"profile not an object", "{\"profiles\": [\n 7\n]}", 2, "must be an object, not a number"},
      {"missing provider id", "{\"profiles\": [\n {\"dialect\": \"messages\"}\n]}", 2, "missing field `provider_id`"},
      {"dialect of wrong type",
       "{\"profiles\": [{\"provider_id\": \"p\",\n \"dialect\": 2,\n \"base_url\": \"https://x.example\"}]}", 2,
       "`dialect` must be a string, not a number"},
      {"unknown dialect",
       "{\"profiles\": [{\"provider_id\": \"p\",\n\n \"dialect\": \"grpc\",\n \"base_url\": \"https://x.example\"}]}", 3,
       "unknown dialect \"grpc\""},
      {"flag of wrong type",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"discovery_negotiated\": \"yes\"}]}",
       2, "`discovery_negotiated` must be a boolean, not a string"},
      {"models not an array",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"models\": {\"id\": \"m\"}}]}",
       2, "`models` must be an array"},
      {"model without id",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"models\": [{\"id\": \"a\"},\n {\"label\": \"b\"}]}]}",
       3, "missing field `id`"},
      {"image flag of wrong type",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"models\": [{\"id\": \"a\",\n \"local_image_analysis\": 1}]}]}",
       3, "`local_image_analysis` must be a boolean"},
      {"header value of wrong type",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"headers\": {\n \"version\": 3}}]}",
       3, "must be a string, not a number"},
      {"header name not a token",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"headers\": {\n \"bad name\": \"x\"}}]}",
       3, "is not a request header name"},
      {"header value splitting the request",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"headers\": {\n \"v\": \"1\\r\\nx-injected: 2\"}}]}",
       3, "control characters"},
      {"a relative certificate file",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"ca_file\": \"certs/ca.pem\"}]}",
       2, "`ca_file` must be an absolute path or begin with ~/"},
      {"unknown field",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"modle\": \"m\"}]}",
       2, "unknown field `modle` in a profile"},
      {"two key sources",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"key_env\": \"K\",\n \"key_file\": \"/k\"}]}",
       3, "either `key_env` or `key_file`"},
      {"variable name with a blank",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"key_env\": \"MY KEY\"}]}",
       2, "name of an environment variable"},
      {"relative key file",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"key_file\": \"keys/p.key\"}]}",
       2, "absolute path"},
      {"base url of another scheme",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\",\n \"base_url\": \"ftp://x.example\"}]}", 2,
       "https"},
      {"base url with credentials",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\",\n \"base_url\": \"https://u:pw@x.example\"}]}",
       2, "user name or password"},
      {"base url with a query",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\",\n \"base_url\": \"https://x.example/v1?a=b\"}]}",
       2, "query"},
      {"base url that is no URL",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\",\n \"base_url\": \"not a url\"}]}", 2,
       "`base_url`"},
      {"second profile of one provider",
       "{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\"},\n"
       " {\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://y.example\"}]}",
       2, "a second profile for provider \"p\""},
      {"active naming no profile", "{\"profiles\": [],\n \"active\": \"gone\"}", 2, "`active` names \"gone\""},
      {"active of wrong type", "{\"profiles\": [],\n\n \"active\": 1}", 3, "`active` must be a string"},
      {"nesting too deep", "{\"profiles\": [\n" + std::string(40, '[') + "]}", 2, "nesting deeper"},
  };
  for (const auto& c : cases) {
    auto config = ProviderConfig::parse(c.text, "/etc/x/providers.json");
    ASSERT_FALSE(config) << c.what;
    const auto text = config.error().display_chain();
    // The prefix names the file as passed to parse, followed by the line number.
    const auto prefix = "read the providers file /etc/x/providers.json: line " + std::to_string(c.line) + ": ";
    EXPECT_TRUE(text.starts_with(prefix)) << c.what << ": " << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
  }
}

// A key written into the file, as a member or as a header, is refused without being repeated.
TEST(ProviderConfigTest, InlineKeysAreRefusedWithoutEchoingThem) {
  const std::string secret = "sk-live-0123456789abcdef";
  const std::vector<std::pair<std::string, int>> cases = {
      {"{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"api_key\": \"" + secret + "\"}]}",
       2},
      {"{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"key\": \"" + secret + "\"}]}",
       2},
      {"{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"headers\": {\"accept\": \"json\",\n \"Authorization\": \"Bearer " + secret + "\"}}]}",
       3},
      {"{\"profiles\": [{\"provider_id\": \"p\", \"dialect\": \"messages\", \"base_url\": \"https://x.example\",\n"
       " \"headers\": {\n \"x-api-key\": \"" + secret + "\"}}]}",
       3},
  };
  for (const auto& [text, line] : cases) {
    auto config = ProviderConfig::parse(text, "providers.json");
    ASSERT_FALSE(config) << text;
    const auto message = config.error().display_chain();
    EXPECT_NE(message.find("line " + std::to_string(line) + ": an API key is never written in the providers file"),
              std::string::npos)
        << message;
    // The reason is given without the value, so the secret never reaches the error text.
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
  }
}

TEST_F(ScratchTest, MissingFileIsAnEmptyConfiguration) {
  // An absent file is not an error. It yields a configuration with no profiles and no active
  // profile.
  auto config = ProviderConfig::load_from(dir_ / "absent.json");
  ASSERT_TRUE(config) << config.error().display_chain();
  EXPECT_TRUE(config->profiles().empty());
  EXPECT_EQ(config->active_profile(), nullptr);

  ::setenv("VESK_PROVIDERS_FILE", (dir_ / "absent.json").c_str(), 1);
  // load() follows VESK_PROVIDERS_FILE to the same absent file and gets the same empty result.
  auto loaded = ProviderConfig::load();
  ASSERT_TRUE(loaded) << loaded.error().display_chain();
  EXPECT_TRUE(loaded->profiles().empty());
}

TEST_F(ScratchTest, UnreadableFilesAreErrorsNamingThem) {
  // A directory with a .json name is refused before any read, with this exact message.
  fs::create_directories(dir_ / "a-directory.json");
  auto directory = ProviderConfig::load_from(dir_ / "a-directory.json");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().display_chain(),
            "read the providers file " + (dir_ / "a-directory.json").string() + ": it is not a regular file");

  // A file one byte over kMaxFileBytes is refused for its size.
  const auto big = write("big.json", std::string(ProviderConfig::kMaxFileBytes + 1, ' '));
  auto oversized = ProviderConfig::load_from(big);
  ASSERT_FALSE(oversized);
  EXPECT_NE(oversized.error().display_chain().find("more than the limit"), std::string::npos);

  const auto broken = write("broken.json", "{\n\"profiles\": [\n}");
  auto parsed = ProviderConfig::load_from(broken);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().display_chain().starts_with("read the providers file " + broken.string() + ": line 3: "))
      << parsed.error().display_chain();
}

// Where the file is looked for: the named file first, then the configuration directories.
TEST_F(ScratchTest, LocationFollowsTheEnvironment) {
  // Each file marks its own profile active, so the active id shows which file was read.
  write("named.json", R"({"active": "named", "profiles": [
      {"provider_id": "named", "dialect": "messages", "base_url": "https://x.example"}]})");
  write("xdg/vesk/providers.json", R"({"active": "xdg", "profiles": [
      {"provider_id": "xdg", "dialect": "messages", "base_url": "https://x.example"}]})");
  write("home/.config/vesk/providers.json", R"({"active": "home", "profiles": [
      {"provider_id": "home", "dialect": "messages", "base_url": "https://x.example"}]})");

  auto active_id = []() -> std::string {
    auto config = ProviderConfig::load();
    if (!config) return "error: " + config.error().display_chain();
    return config->active_profile() ? config->active_profile()->provider_id : "none";
  };
  ::setenv("VESK_PROVIDERS_FILE", (dir_ / "named.json").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  // An explicit VESK_PROVIDERS_FILE wins over both configuration directories.
  EXPECT_EQ(active_id(), "named");
  ::setenv("VESK_PROVIDERS_FILE", "", 1);
  // An empty VESK_PROVIDERS_FILE counts as unset, so "<XDG_CONFIG_HOME>/vesk/providers.json" is
  // used.
  EXPECT_EQ(active_id(), "xdg");
  EXPECT_EQ(ProviderConfig::location(), dir_ / "xdg" / "vesk" / "providers.json");
  ::unsetenv("VESK_PROVIDERS_FILE");
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
  // A relative XDG_CONFIG_HOME is ignored, and "<HOME>/.config/vesk/providers.json" is read
  // instead.
  EXPECT_EQ(active_id(), "home");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(active_id(), "home");
  ::unsetenv("HOME");
  // With neither directory variable set there is no location, and load yields an empty
  // configuration, so the active id is "none".
  EXPECT_EQ(ProviderConfig::location(), std::nullopt);
  EXPECT_EQ(active_id(), "none");
}

// A key source, and either the key it should yield or a fragment of the error it should raise.
struct KeyCase {
  const char* what;
  KeySource source;
  std::optional<std::string> expected_key;  // nullopt with an empty `error`: no key needed
  std::string error;
};

TEST_F(ScratchTest, KeysComeFromTheirVariableOrFile) {
  // The surrounding spaces and the trailing newline are trimmed from the key.
  write("good.key", "  file-key-123\n");
  write("home/.config/vesk/home.key", "home-key-456\n");
  write("empty.key", "\n\n");
  // The key "abc" in this file is also the string searched for in every error below, to show a
  // file's contents are never quoted.
  write("split.key", "abc\ndef\n");
  write("huge.key", std::string(kMaxKeyFileBytes + 1, 'k'));
  fs::create_directories(dir_ / "dir.key");
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  const std::string missing = (dir_ / "missing.key").string();

  // The None kind succeeds with no key at all. The Latin-1 variable holds the single byte 0xE9,
  // which is not valid UTF-8 on its own.
  const std::vector<KeyCase> cases = {
      {"no key needed", {KeySource::Kind::None, ""}, std::nullopt, ""},
      {"variable", {KeySource::Kind::Environment, "KESTROW_TEST_KEY"}, "env-key-789", ""},
      {"file, trimmed", {KeySource::Kind::File, (dir_ / "good.key").string()}, "file-key-123", ""},
      {"file under home", {KeySource::Kind::File, "~/.config/vesk/home.key"}, "home-key-456", ""},
      {"missing variable", {KeySource::Kind::Environment, "KESTROW_TEST_ABSENT"}, std::nullopt,
       "find the API key of provider p: environment variable KESTROW_TEST_ABSENT is not set"},
      {"missing file", {KeySource::Kind::File, missing}, std::nullopt,
       "find the API key of provider p: key file " + missing + " does not exist"},
      {"blank file", {KeySource::Kind::File, (dir_ / "empty.key").string()}, std::nullopt, "empty.key is empty"},
      {"key split over lines", {KeySource::Kind::File, (dir_ / "split.key").string()}, std::nullopt,
       "split.key holds control characters"},
      {"variable not UTF-8", {KeySource::Kind::Environment, "KESTROW_TEST_LATIN1_KEY"}, std::nullopt,
       "environment variable KESTROW_TEST_LATIN1_KEY is not UTF-8"},
      {"oversized file", {KeySource::Kind::File, (dir_ / "huge.key").string()}, std::nullopt, "more than a key file may"},
      {"directory", {KeySource::Kind::File, (dir_ / "dir.key").string()}, std::nullopt, "is not a regular file"},
  };
  ::setenv("KESTROW_TEST_KEY", "env-key-789", 1);
  ::setenv("KESTROW_TEST_LATIN1_KEY", "cl\xe9-789", 1);
  ::unsetenv("KESTROW_TEST_ABSENT");
  for (const auto& c : cases) {
    ProviderProfile profile;
    profile.provider_id = "p";
    profile.key = c.source;
    // The result is an error, or an optional key that is empty only when the source is None.
    auto key = resolve_key(profile);
    if (c.error.empty()) {
      ASSERT_TRUE(key) << c.what << ": " << key.error().display_chain();
      ASSERT_EQ(key->has_value(), c.expected_key.has_value()) << c.what;
      if (c.expected_key) {
        // reveal gives the key text itself, so a key can be compared only through it.
        EXPECT_EQ((*key)->reveal(), *c.expected_key) << c.what;
      }
    } else {
      ASSERT_FALSE(key) << c.what;
      EXPECT_NE(key.error().display_chain().find(c.error), std::string::npos) << c.what << ": " << key.error().display_chain();
      // No error quotes file contents. The split file's "abc" must not appear in any message.
      EXPECT_EQ(key.error().display_chain().find("abc"), std::string::npos) << c.what;
    }
  }

  ::setenv("KESTROW_TEST_KEY", "  ", 1);
  ProviderProfile blank;
  blank.provider_id = "p";
  blank.key = {KeySource::Kind::Environment, "KESTROW_TEST_KEY"};
  // A value of only spaces is trimmed to nothing and reported as empty, not as unset.
  auto key = resolve_key(blank);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().display_chain(), "find the API key of provider p: environment variable KESTROW_TEST_KEY is empty");
}

}  // namespace
}  // namespace kestrow
