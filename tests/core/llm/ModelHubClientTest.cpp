// The model-hub client against a loopback hub: snapshots, verification, unsafe names and paths.
#include "core/llm/ModelHubClient.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/support/LoopbackServer.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

namespace lv {
namespace {

const std::string kCommit = "7f0dc925e0d0afb0322d96f9255cfddf2ba5636e";

std::string gitOid(const std::string &bytes) {
  const std::string text = "blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes;
  unsigned char digest[20];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

struct Hub {
  LoopbackServer server;
  std::map<std::string, std::string> files{{"config.json", R"({"model_type": "llama"})"},
                                           {"model.safetensors", std::string(5000, 'w')},
                                           {"tokenizer/extra.json", "{}"},
                                           {"README.md", "# readme"}};
  Json listing = Json::array();

  // Lists every file (the safetensors as a large file with its SHA-256) and serves each.
  void serve(const std::map<std::string, std::string> &served = {}) {
    for (const auto &[path, bytes] : files) {
      Json entry = {{"type", "file"}, {"path", path}, {"size", bytes.size()}, {"oid", gitOid(bytes)}};
      if (path.ends_with(".safetensors"))
        entry["lfs"] = {{"oid", sha256Hex(bytes)}, {"size", bytes.size()}, {"pointerSize", 134}};
      listing.push_back(entry);
      const auto override = served.find(path);
      server.on("/owner/repo/resolve/" + kCommit + "/" + path, LoopbackReply::text(200, override == served.end() ? bytes : override->second));
    }
    listing.push_back({{"type", "directory"}, {"path", "tokenizer"}, {"oid", "x"}, {"size", 0}});
    server.on("/api/models/owner/repo/tree/" + kCommit, LoopbackReply::text(200, listing.dump()));
  }
};

// Removes this run's scratch folders when the test program ends.
const struct ScratchCleanup {
  ~ScratchCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("lv-hub-" + std::to_string(::getpid())), ignored);
  }
} scratchCleanup;

std::filesystem::path scratch(const std::string &name) {
  const auto folder = std::filesystem::temp_directory_path() / ("lv-hub-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(folder);
  return folder;
}

const std::vector<std::string> kPatterns{"*.safetensors", "*.json"};

TEST(ModelHubClientTest, DownloadsVerifiedSnapshotsOnce) {
  Hub hub;
  hub.serve();
  hub.server.on("/api/models/owner/repo/revision/main", LoopbackReply::text(200, Json{{"sha", kCommit}}.dump()));
  CurlHttpClient http(true);
  const auto cache = scratch("ok");
  ModelHubClient client(http, hub.server.url(""), cache);
  std::vector<double> progress;
  const auto folder = client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 8, [&](double f) { progress.push_back(f); });
  EXPECT_EQ(folder, cache / "owner" / "repo" / kCommit);
  for (const char *path : {"config.json", "model.safetensors", "tokenizer/extra.json"})
    EXPECT_EQ(readFileIfExists(folder / path), hub.files.at(path)) << path;
  EXPECT_FALSE(std::filesystem::exists(folder / "README.md"));
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  const std::size_t requests = hub.server.requests().size();
  EXPECT_EQ(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns), folder);
  EXPECT_EQ(hub.server.requests().size(), requests);
  EXPECT_EQ(client.snapshot(*RepositoryId::parse("owner/repo"), "main", kPatterns), folder);
  EXPECT_EQ(hub.server.requests().size(), requests + 1);
}

TEST(ModelHubClientTest, RefusesWhatItCannotTrust) {
  struct Case {
    const char *description;
    std::function<void(Hub &)> setUp;
    std::string revision;
    ModelHubError::Case expected;
  };
  const Case cases[] = {
      {"large file with other bytes", [](Hub &h) { h.serve({{"model.safetensors", std::string(5000, 'x')}}); }, kCommit,
       ModelHubError::Case::hashMismatch},
      {"small file with other bytes", [](Hub &h) { h.serve({{"config.json", R"({"model_type": "gpt2"})"}}); }, kCommit,
       ModelHubError::Case::hashMismatch},
      {"listed path escaping the folder", [](Hub &h) { h.files["../escape.json"] = "{}"; h.serve(); }, kCommit, ModelHubError::Case::unsafePath},
      {"absolute listed path", [](Hub &h) { h.files["/etc/x.json"] = "{}"; h.serve(); }, kCommit, ModelHubError::Case::unsafePath},
      {"unknown commit", [](Hub &) {}, kCommit, ModelHubError::Case::notFound},
      {"listing that is no list", [](Hub &h) { h.server.on("/api/models/owner/repo/tree/" + kCommit, LoopbackReply::text(200, "{\"a\":1}")); },
       kCommit, ModelHubError::Case::invalidListing},
      {"nothing matching", [](Hub &h) { h.files = {{"README.md", "x"}}; h.serve(); }, kCommit, ModelHubError::Case::noMatchingFiles},
      {"server failure", [](Hub &h) { h.server.on("/api/models/owner/repo/tree/" + kCommit, LoopbackReply::text(500, "")); }, kCommit,
       ModelHubError::Case::httpStatus},
      {"revision that is no name", [](Hub &) {}, "../main", ModelHubError::Case::invalidRevision},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Hub hub;
    c.setUp(hub);
    CurlHttpClient http(true);
    const auto cache = scratch("bad");
    ModelHubClient client(http, hub.server.url(""), cache / "models");
    try {
      client.snapshot(*RepositoryId::parse("owner/repo"), c.revision, kPatterns, 8);
      ADD_FAILURE() << "downloaded";
    } catch (const ModelHubError &error) {
      EXPECT_EQ(error.which, c.expected) << error.what();
    }
    const auto folder = cache / "models" / "owner" / "repo" / kCommit;
    EXPECT_FALSE(std::filesystem::exists(folder / ".lumbrevault-snapshot.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "model.safetensors") && c.expected == ModelHubError::Case::hashMismatch &&
                 readFile(folder / "model.safetensors") != hub.files.at("model.safetensors"));
    EXPECT_FALSE(std::filesystem::exists(cache / "models" / "owner" / "repo" / "escape.json"));
  }
}

TEST(ModelHubClientTest, RepositoryNamesAndPaths) {
  struct Case {
    const char *text;
    bool valid;
  };
  const Case ids[] = {{"mlx-community/Llama-3.2-3B-Instruct-4bit", true}, {"a/b", true}, {"owner_1/model.v2", true},
                      {"noslash", false}, {"a/b/c", false}, {"/b", false}, {"a/", false}, {"../b", false},
                      {"a/..", false}, {"a/b c", false}, {".a/b", false}, {"a/b%2f", false}, {"a/b..c", false}};
  for (const Case &c : ids) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RepositoryId::parse(c.text).has_value(), c.valid);
  }
  const Case paths[] = {{"config.json", true}, {"sub/dir/x.safetensors", true}, {"", false}, {"/abs", false}, {"../x", false},
                        {"a/../x", false}, {"a//b", false}, {"./a", false}, {"a\\b", false}, {"a\nb", false},
                        {".lumbrevault-snapshot.json", false}, {"trailing/", false}};
  for (const Case &c : paths) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSafeSnapshotPath(c.text), c.valid);
  }
}

} // namespace
} // namespace lv
