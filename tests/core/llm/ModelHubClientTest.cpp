// The model-hub client against a loopback hub: snapshots, verification, unsafe names and paths.
#include "core/llm/ModelHubClient.hpp"

#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/support/LoopbackServer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <openssl/evp.h>
#include <unistd.h>

namespace lv {
namespace {

// Runs ModelHubClient::snapshot from listing to finished folder and checks what ends up on disk
// and which requests were made. A typical test registers a tree listing and file replies for one
// commit, calls snapshot on an emptied scratch folder, then compares files, leftover partials and
// recorded requests. Real HTTP through CurlHttpClient and a loopback server covers redirects, cut
// connections and ranges, while FakeHttpClient covers streaming, disk space and DNS failure.
// Replies have to be registered before the call that uses them, and the resume tests swap one
// between two calls on the same cache. The remaining tests check name and path parsing and the
// refusal text without a server.
const std::string kCommit = "7f0dc925e0d0afb0322d96f9255cfddf2ba5636e";

// Computes a git blob id: SHA-1 over the header "blob <size>", a zero byte and the contents, so
// "{}" is hashed as "blob 2", zero, "{}". The zero is added as a one-character string because a
// plain literal would end at it and add nothing.
std::string gitOid(const std::string &bytes) {
  const std::string text = "blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes;
  unsigned char digest[20];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    // The width of two keeps leading zeros: byte 10 gives "0a", not "a". Without it the id could
    // come out shorter than 40 digits. The buffer holds two digits and the terminator.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

struct Hub {
  LoopbackServer server;
  // Tests may change this map before calling serve(), which derives both listing and replies from
  // it. README.md matches neither pattern in kPatterns, so it must stay undownloaded. The 5000
  // weight bytes are the basis of the cut and range numbers in the tests below.
  std::map<std::string, std::string> files{{"config.json", R"({"model_type": "llama"})"},
                                           {"model.safetensors", std::string(5000, 'w')},
                                           {"tokenizer/extra.json", "{}"},
                                           {"README.md", "# readme"}};
  Json listing = Json::array();

  // Lists every file (the safetensors as a large file with its SHA-256) and serves each.
  void serve(const std::map<std::string, LoopbackReply> &served = {}) {
    // Sizes and hashes always come from `files`, even for a path whose reply is overridden. That
    // is how a test makes the hub send bytes that disagree with its own listing.
    listing = listed(files);
    for (const auto &[path, bytes] : files) {
      const auto override = served.find(path);
      server.on("/owner/repo/resolve/" + kCommit + "/" + path, override == served.end() ? LoopbackReply::text(200, bytes) : override->second);
    }
    server.on("/api/models/owner/repo/tree/" + kCommit, LoopbackReply::text(200, listing.dump()));
  }

  // Static, so the tests on FakeHttpClient can build the same listing without starting a loopback
  // server.
  static Json listed(const std::map<std::string, std::string> &files) {
    Json out = Json::array();
    for (const auto &[path, bytes] : files) {
      // Every file gets the git blob id of its bytes; safetensors files also get an lfs entry with
      // their SHA-256. Together they let the tests exercise both kinds of verification.
      Json entry = {{"type", "file"}, {"path", path}, {"size", bytes.size()}, {"oid", gitOid(bytes)}};
      if (path.ends_with(".safetensors"))
        entry["lfs"] = {{"oid", sha256Hex(bytes)}, {"size", bytes.size()}, {"pointerSize", 134}};
      out.push_back(entry);
    }
    // A directory entry whose oid is no hash is mixed in, so a client that treated each entry as a
    // file to verify would stumble on it.
    out.push_back({{"type", "directory"}, {"path", "tokenizer"}, {"oid", "x"}, {"size", 0}});
    return out;
  }
};

// Files in `folder` (recursively) whose names mark an unfinished download.
std::vector<std::string> partialFiles(const std::filesystem::path &folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  // Passing the error code makes a missing folder yield the end iterator, so the result is empty
  // instead of an exception. A case that is refused before any folder exists can therefore still
  // be checked.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored); it != std::filesystem::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().find(".partial-") != std::string::npos)
      found.push_back(it->path().string());
  return found;
}

// Removes this run's scratch folders when the test program ends.
const struct HubScratchCleanup {
  // Runs during static destruction, after the tests. The error code overload matters here, since
  // an exception leaving a destructor would terminate the program. The path must stay the same as
  // the parent folder built in scratch().
  ~HubScratchCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("lv-hub-" + std::to_string(::getpid())), ignored);
  }
} hubScratchCleanup;

// Returns an emptied path but does not create the folder. Looped tests reuse one name for all
// their cases, so without the removal a snapshot or partial from one case would leak into the
// next. The process id keeps concurrent runs apart.
std::filesystem::path scratch(const std::string &name) {
  const auto folder = std::filesystem::temp_directory_path() / ("lv-hub-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(folder);
  return folder;
}

// The star has to cross slashes: "*.json" is expected to select "tokenizer/extra.json" as well as
// "config.json".
const std::vector<std::string> kPatterns{"*.safetensors", "*.json"};

TEST(ModelHubClientTest, DownloadsVerifiedSnapshotsOnce) {
  Hub hub;
  // Large files come from a storage host the hub redirects to; only the last answer is the file.
  LoopbackReply redirect = LoopbackReply::redirect(hub.server.url("/storage/weights"));
  // The redirect has a body of its own, so if the client wrote it to the file ahead of the
  // weights, both the hash and the comparison below would fail.
  redirect.body = "Found. Redirecting";
  hub.serve({{"model.safetensors", redirect}});
  hub.server.on("/storage/weights", LoopbackReply::text(200, hub.files.at("model.safetensors")));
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

  // From here on only the growth in requests counts. A finished snapshot named by its commit costs
  // none, because a commit cannot change. A branch can move, so "main" costs exactly one request
  // to resolve it, and the commit it gives is then found on disk.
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
  // The replaced weights have the same 5000 byte size as the listed ones, so only the SHA-256 can
  // tell them apart; the replaced config.json exercises the git blob id instead. Cases with an
  // empty setUp leave the server without replies for the repository.
  const Case cases[] = {
      {"large file with other bytes", [](Hub &h) { h.serve({{"model.safetensors", LoopbackReply::text(200, std::string(5000, 'x'))}}); },
       kCommit, ModelHubError::Case::hashMismatch},
      {"small file with other bytes", [](Hub &h) { h.serve({{"config.json", LoopbackReply::text(200, R"({"model_type": "gpt2"})")}}); },
       kCommit, ModelHubError::Case::hashMismatch},
      {"file the hub no longer serves", [](Hub &h) { h.serve({{"model.safetensors", LoopbackReply::text(404, "gone")}}); }, kCommit,
       ModelHubError::Case::notFound},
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
    // The cache sits one level below the scratch folder, so the search for partials in `cache`
    // also covers the space just outside the client's own folder.
    ModelHubClient client(http, hub.server.url(""), cache / "models");
    // Reaching the line after the call means nothing was refused, which is recorded as a failure
    // while the disk checks below still run. Another exception type is not caught here and ends
    // the test.
    try {
      client.snapshot(*RepositoryId::parse("owner/repo"), c.revision, kPatterns, 8);
      ADD_FAILURE() << "downloaded";
    } catch (const ModelHubError &error) {
      EXPECT_EQ(error.which, c.expected) << error.what();
    }
    const auto folder = cache / "models" / "owner" / "repo" / kCommit;
    EXPECT_FALSE(std::filesystem::exists(folder / ".lumbrevault-snapshot.json"));
    // Weights may rightly be present when a different file was the one refused, so only weights
    // with wrong bytes count as a failure. The order of the conditions matters: the file is read
    // only if it exists, and files.at() is reached only in hash cases, since the "nothing
    // matching" case has no such key and would throw.
    EXPECT_FALSE(std::filesystem::exists(folder / "model.safetensors") && c.expected == ModelHubError::Case::hashMismatch &&
                 readFile(folder / "model.safetensors") != hub.files.at("model.safetensors"));
    // "../escape.json" taken from the commit folder would land here, in the repository folder.
    EXPECT_FALSE(std::filesystem::exists(cache / "models" / "owner" / "repo" / "escape.json"));
    EXPECT_EQ(partialFiles(cache), std::vector<std::string>{});
  }
}

TEST(ModelHubClientTest, InterruptedDownloadLeavesNothingThatLooksComplete) {
  Hub hub;
  LoopbackReply cut = LoopbackReply::text(200, hub.files.at("model.safetensors"));
  // The connection closes after 2000 of the 5000 bytes. That is a transport failure, so HttpError
  // is expected below and not ModelHubError.
  cut.closeAfter = 2000;
  hub.serve({{"model.safetensors", cut}});
  CurlHttpClient http(true);
  const auto cache = scratch("interrupted");
  ModelHubClient client(http, hub.server.url(""), cache);
  const auto folder = cache / "owner" / "repo" / kCommit;
  // The later checks depend on files being fetched one after another in listing order: config.json
  // is complete, the weights are cut, and extra.json has not been started.
  EXPECT_THROW(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1), HttpError);
  EXPECT_FALSE(std::filesystem::exists(folder / "model.safetensors"));
  EXPECT_FALSE(std::filesystem::exists(folder / ".lumbrevault-snapshot.json"));
  // What arrived is kept under the hidden name only, for the next attempt to take up.
  const auto kept = partialFiles(cache);
  // This has to be an ASSERT, because front() on an empty vector is undefined.
  ASSERT_EQ(kept.size(), 1u);
  // Only a prefix is required here, not a particular length; the next test pins the length to
  // 2000.
  EXPECT_TRUE(hub.files.at("model.safetensors").starts_with(readFile(kept.front())));

  // Once the hub serves the whole file, only what is missing is fetched: config.json, complete
  // before the cut, is not. This hub ignores the range asked for; its whole file replaces the
  // kept part.
  hub.server.on("/owner/repo/resolve/" + kCommit + "/model.safetensors", LoopbackReply::text(200, hub.files.at("model.safetensors")));
  const std::size_t before = hub.server.requests().size();
  EXPECT_EQ(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1), folder);
  EXPECT_EQ(readFileIfExists(folder / "model.safetensors"), hub.files.at("model.safetensors"));
  std::vector<std::string> fetched;
  const auto requests = hub.server.requests();
  // Starts at the first request of the second attempt and keeps only file downloads, which drops
  // the listing request. Names are cut after the last slash, so "tokenizer/extra.json" appears as
  // "extra.json".
  for (std::size_t i = before; i < requests.size(); ++i)
    if (requests[i].path.find("/resolve/") != std::string::npos)
      fetched.push_back(requests[i].path.substr(requests[i].path.rfind('/') + 1));
  EXPECT_EQ(fetched, (std::vector<std::string>{"model.safetensors", "extra.json"}));
  EXPECT_EQ(partialFiles(cache), std::vector<std::string>{});
}

TEST(ModelHubClientTest, CutDownloadsResumeWhereTheyStopped) {
  const std::string weightsPath = "model.safetensors";
  struct Case {
    const char *description;
    bool spoilKeptBytes;
    std::string contentRange;           // what the hub answers to a range request; "" ignores the range
    std::vector<std::string> ranges;    // the Range headers of the weights requests after the cut
  };
  // In each case 2000 bytes are kept, so the first request asks for "bytes=2000-". In the first
  // case the 3000 bytes returned complete the file. In the second the answer starts at 0, and
  // appending it would give 7000 bytes, so the file is requested again without a range. In the
  // third the range is right but the joined bytes fail the hash, which also leads to a full
  // request.
  const Case cases[] = {
      {"the hub sends the rest", false, "bytes 2000-4999/5000", {"bytes=2000-"}},
      {"the hub sends another part", false, "bytes 0-4999/5000", {"bytes=2000-", ""}},
      {"the kept bytes are not the file's", true, "bytes 2000-4999/5000", {"bytes=2000-", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Hub hub;
    const std::string weights = hub.files.at(weightsPath);
    LoopbackReply cut = LoopbackReply::text(200, weights);
    cut.closeAfter = 2000;
    hub.serve({{weightsPath, cut}});
    CurlHttpClient http(true);
    const auto cache = scratch("resume");
    ModelHubClient client(http, hub.server.url(""), cache);
    const auto folder = cache / "owner" / "repo" / kCommit;
    EXPECT_THROW(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1), HttpError);
    ASSERT_EQ(partialFiles(cache).size(), 1u);
    ASSERT_EQ(std::filesystem::file_size(partialFiles(cache).front()), 2000u) << "the cut left the bytes before it";
    // The spoiled part keeps its length of 2000, so its size gives nothing away and the client
    // still asks for the rest; only the hash of the joined file shows the damage.
    if (c.spoilKeptBytes)
      writeFileAtomically(partialFiles(cache).front(), std::string(2000, 'x'));
    // A partial of a killed download under an older name is removed when the file is fetched.
    writeFileAtomically(folder / ".model.safetensors.partial-Q1w2E3", "stale");

    hub.server.on("/owner/repo/resolve/" + kCommit + "/" + weightsPath, [&](const LoopbackRequest &request) {
      if (request.header("range").empty())
        return LoopbackReply::text(200, weights);
      // The body is cut to agree with the header sent: 3000 bytes for "bytes 2000-4999/5000", all
      // 5000 for "bytes 0-4999/5000".
      const std::size_t from = c.contentRange.starts_with("bytes 2000") ? 2000 : 0;
      LoopbackReply part = LoopbackReply::text(206, weights.substr(from));
      part.headers.push_back({"Content-Range", c.contentRange});
      return part;
    });
    const std::size_t before = hub.server.requests().size();
    EXPECT_EQ(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1), folder);
    EXPECT_EQ(readFileIfExists(folder / weightsPath), weights);
    std::vector<std::string> ranges;
    const auto requests = hub.server.requests();
    // Collects the weights requests of the second attempt only. A request without a Range header
    // is recorded as an empty string, matching the "" entries in the cases.
    for (std::size_t i = before; i < requests.size(); ++i)
      if (requests[i].path.ends_with(weightsPath))
        ranges.push_back(requests[i].header("range"));
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(partialFiles(cache), std::vector<std::string>{});
  }
}

TEST(ModelHubClientTest, LargeFilesAreWrittenAsTheyArrive) {
  const std::string weights(3 << 20, 'w');
  const std::map<std::string, std::string> files{{"config.json", "{}"}, {"model.safetensors", weights}};
  const auto cache = scratch("incremental");
  const auto folder = cache / "owner" / "repo" / kCommit;
  FakeHttpClient http;
  http.route("/tree/" + kCommit, 200, Hub::listed(files).dump());
  http.route("/resolve/" + kCommit + "/config.json", 200, "{}");
  std::vector<std::uintmax_t> sizesOnDisk;
  // The checks run inside the reply, between pieces, because the state of the disk in the middle
  // of a download cannot be seen once snapshot() has returned.
  http.routeStream("/resolve/" + kCommit + "/model.safetensors", [&](const HttpRequest &, const HttpBodySink &sink) {
    const std::size_t piece = 256 << 10;
    for (std::size_t at = 0; at < weights.size(); at += piece) {
      sink(std::string_view(weights).substr(at, piece));
      // What has arrived is already on disk under a temporary name, and the real name is still free.
      const auto partial = partialFiles(cache);
      // A size is recorded only when there is exactly one partial, which also keeps front() valid.
      // A piece that fails here leaves the count below 12, so the later ASSERT stops the test too.
      if (partial.size() != 1 || std::filesystem::exists(folder / "model.safetensors"))
        ADD_FAILURE() << "at byte " << at;
      else
        sizesOnDisk.push_back(std::filesystem::file_size(partial.front()));
    }
    // The body stays empty because the bytes have already gone through the sink.
    HttpResponse response;
    response.status = 200;
    return response;
  });
  ModelHubClient client(http, "https://hub.example", cache);
  EXPECT_EQ(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1), folder);
  // 3 MiB in pieces of 256 KiB makes 12. The sizes must be exact, 262144 after the first piece and
  // 3145728 after the last, so bytes held back in a buffer would fail the comparison.
  ASSERT_EQ(sizesOnDisk.size(), 12u);
  for (std::size_t i = 0; i < sizesOnDisk.size(); ++i)
    EXPECT_EQ(sizesOnDisk[i], (i + 1) * (256u << 10)) << "piece " << i;
  EXPECT_EQ(readFile(folder / "model.safetensors"), weights);
  EXPECT_EQ(partialFiles(cache), std::vector<std::string>{});
}

// The listing declares every size, so a download that cannot fit on the disk is refused before
// its first byte, saying how much it needs; what an earlier, cut download left counts as there.
TEST(ModelHubClientTest, ADownloadThatCannotFitIsRefusedBeforeItStarts) {
  const std::string weights(5000, 'w');
  const std::map<std::string, std::string> files{{"config.json", "{}"}, {"model.safetensors", weights}};
  // 5000 bytes of weights plus the 2 bytes of "{}" in config.json.
  const std::uint64_t needed = 5002;
  struct Case {
    const char *description;
    std::optional<std::uint64_t> free;
    std::size_t keptWeights; // bytes of the weights a cut download left
    std::string failure;     // empty: downloaded
  };
  // With 2000 bytes kept, 3002 are still needed: 3002 free is enough and 3001 is not. Unknown free
  // space does not block the download. In the messages the need is rounded up and the free space
  // down, so 5002 bytes reads as 0.1 MB and 5001 as 0.0 MB.
  const Case cases[] = {
      {"a byte short", needed - 1, 0,
       "The model needs 0.1 MB of free disk space in its cache folder; 0.0 MB is free."},
      {"nothing free", 0, 0, "The model needs 0.1 MB of free disk space in its cache folder; 0.0 MB is free."},
      {"exactly enough", needed, 0, ""},
      {"free space that cannot be told", std::nullopt, 0, ""},
      {"enough once the kept part counts", needed - 2000, 2000, ""},
      {"short even with the kept part", needed - 2001, 2000,
       "The model needs 0.1 MB of free disk space in its cache folder; 0.0 MB is free."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const auto cache = scratch("space");
    const auto folder = cache / "owner" / "repo" / kCommit;
    // The name must match the one the client gives its own partial: the hidden file name,
    // ".partial-" and the first 16 hex digits of the SHA-256. Under another name the kept bytes
    // would not count towards the space check.
    if (c.keptWeights > 0)
      writeFileAtomically(folder / (".model.safetensors.partial-" + sha256Hex(weights).substr(0, 16)),
                          weights.substr(0, c.keptWeights));
    FakeHttpClient http;
    http.route("/tree/" + kCommit, 200, Hub::listed(files).dump());
    http.route("/resolve/" + kCommit + "/config.json", 200, "{}");
    http.route("/resolve/" + kCommit + "/model.safetensors", [&](const HttpRequest &request) {
      HttpResponse response;
      response.status = 200;
      response.body = weights;
      // With a Range header the reply becomes the last 3000 bytes with status 206, which is how
      // the kept-part case completes; otherwise the whole file is sent.
      for (const auto &[name, value] : request.headers)
        if (name == "Range") {
          response.status = 206;
          response.headers["content-range"] = "bytes 2000-4999/5000";
          response.body = weights.substr(2000);
        }
      return response;
    });
    std::vector<std::filesystem::path> asked;
    ModelHubClient client(http, "https://hub.example", cache, [&](const std::filesystem::path &where) {
      asked.push_back(where);
      return c.free;
    });
    std::string failure;
    try {
      EXPECT_EQ(client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1), folder);
      EXPECT_EQ(readFile(folder / "model.safetensors"), weights);
    } catch (const ModelHubError &error) {
      failure = error.what();
      EXPECT_EQ(error.which, ModelHubError::Case::insufficientSpace);
      // The message speaks only of "its cache folder"; the actual path travels in `detail`.
      EXPECT_EQ(error.detail, folder.string());
    }
    EXPECT_EQ(failure, c.failure);
    // Free space is asked for once per snapshot, and for the snapshot's own folder.
    EXPECT_EQ(asked, std::vector<std::filesystem::path>{folder});
    std::size_t fileRequests = 0;
    for (const HttpRequest &request : http.requests())
      fileRequests += request.url.find("/resolve/") != std::string::npos ? 1 : 0;
    // A download makes two file requests, config.json and the weights. A refusal must make none,
    // which shows that the check precedes the first byte.
    EXPECT_EQ(fileRequests, c.failure.empty() ? 2u : 0u);
  }
}

// The refusal's sizes read in the unit that fits them, never the same when the download does not fit.
// Sizes the hub lists are added up before anything is fetched; sizes whose sum passes 64 bits make no
// real listing, where a wrapped sum would pass the space check as almost nothing.
TEST(ModelHubClientTest, AListingWhoseSizesOverflowIsRefusedBeforeTheFirstByte) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char *description;
    std::vector<std::uint64_t> sizes;
  };
  // In 64 bits the sums wrap to 0, 0 and 4. In the third case the first two sizes add up to
  // exactly the largest value without wrapping, so the overflow appears only at the last addition
  // and each step has to be checked.
  const Case cases[] = {
      {"two weights of 2^63 bytes", {kHalf, kHalf}},
      {"the largest size and one byte", {kMost, 1}},
      {"three files whose sum wraps to a few bytes", {kHalf, kHalf - 1, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Json listing = Json::array();
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string path = "model-" + std::to_string(i) + ".safetensors";
      listing.push_back({{"type", "file"}, {"path", path}, {"size", c.sizes[i]}, {"oid", "x"},
                         {"lfs", {{"oid", sha256Hex(path)}, {"size", c.sizes[i]}}}});
    }
    FakeHttpClient http;
    http.route("/tree/" + kCommit, 200, listing.dump());
    // File requests do get an answer, so a client that missed the overflow would go on to download
    // and be caught by the checks below.
    http.route("/resolve/", 200, "weights");
    // With 2^40 bytes reported free, a wrapped sum would pass the space check. The expected error
    // is therefore invalidListing, not insufficientSpace.
    ModelHubClient client(http, "https://hub.example", scratch("overflow"),
                          [](const std::filesystem::path &) { return std::optional<std::uint64_t>(std::uint64_t{1} << 40); });
    try {
      client.snapshot(*RepositoryId::parse("owner/repo"), kCommit, kPatterns, 1);
      ADD_FAILURE() << "the download went ahead";
    } catch (const ModelHubError &error) {
      EXPECT_EQ(error.which, ModelHubError::Case::invalidListing) << error.what();
    } catch (const std::exception &error) {
      ADD_FAILURE() << "failed during the download: " << error.what();
    }
    for (const HttpRequest &request : http.requests())
      EXPECT_EQ(request.url.find("/resolve/"), std::string::npos) << "fetched " << request.url;
  }
}

TEST(ModelHubClientTest, TheRefusalSaysHowMuchIsNeeded) {
  struct Case {
    std::uint64_t needed;
    std::uint64_t available;
    const char *message;
  };
  // Units are decimal. The need is rounded up and the free space down: 4.26 GB reads as 4.3 and
  // 4.25 GB as 4.2, where ordinary rounding would show 4.3 for both. One byte over 4.2 GB already
  // reads as 4.3, while an exact 1.0 GB stays 1.0. Each size picks its own unit, hence GB next to
  // MB.
  const Case cases[] = {
      {4'260'000'000, 4'250'000'000,
       "The model needs 4.3 GB of free disk space in its cache folder; 4.2 GB is free."},
      {4'200'000'001, 999'000'000,
       "The model needs 4.3 GB of free disk space in its cache folder; 999.0 MB is free."},
      {1'000'000'000, 0, "The model needs 1.0 GB of free disk space in its cache folder; 0.0 MB is free."},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(ModelHubError::insufficientSpace(c.needed, c.available, "/cache").what(), c.message);
}

TEST(ModelHubClientTest, RepositoryNamesAndPaths) {
  struct Case {
    const char *text;
    bool valid;
  };
  // An id needs exactly one slash with a non-empty name on each side. A leading dot, a space, a
  // percent sign and two dots in a row are refused, even inside a longer name as in "b..c".
  const Case ids[] = {{"mlx-community/Llama-3.2-3B-Instruct-4bit", true}, {"a/b", true}, {"owner_1/model.v2", true},
                      {"noslash", false}, {"a/b/c", false}, {"/b", false}, {"a/", false}, {"../b", false},
                      {"a/..", false}, {"a/b c", false}, {".a/b", false}, {"a/b%2f", false}, {"a/b..c", false}};
  for (const Case &c : ids) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RepositoryId::parse(c.text).has_value(), c.valid);
  }
  // The client's own snapshot file name is refused as a listed path, since a hub file of that name
  // would take its place in the folder. Empty, "." and ".." parts, backslashes and control
  // characters such as a newline are refused too.
  const Case paths[] = {{"config.json", true}, {"sub/dir/x.safetensors", true}, {"", false}, {"/abs", false}, {"../x", false},
                        {"a/../x", false}, {"a//b", false}, {"./a", false}, {"a\\b", false}, {"a\nb", false},
                        {".lumbrevault-snapshot.json", false}, {"trailing/", false}};
  for (const Case &c : paths) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSafeSnapshotPath(c.text), c.valid);
  }
}

TEST(ModelHubClientTest, AnUnreachableHubIsNamedInTheFailure) {
  struct Case {
    const char *description;
    std::string revision; // a branch is resolved first, a commit goes straight to the listing
  } cases[] = {{"resolving a branch", "main"}, {"listing a commit", kCommit}};
  // Both revisions must fail alike although they fail at different requests: "main" at the branch
  // lookup, the commit at the listing.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.fail("hub.example.test", HttpFailure::dnsFailure, "A server with the specified hostname could not be found.");
    ModelHubClient client(http, "https://hub.example.test", scratch("unreachable"));
    try {
      client.snapshot(*RepositoryId::parse("owner/repo"), c.revision, kPatterns, 1);
      ADD_FAILURE() << "fetched";
    } catch (const HttpError &error) {
      // The client puts the hub's host in front of the transport's message but keeps the exception
      // type and failure kind, so callers can still tell a DNS failure from others.
      EXPECT_STREQ(error.what(), "Model hub (hub.example.test): A server with the specified hostname could not be found.");
      EXPECT_EQ(error.failure, HttpFailure::dnsFailure);
    }
  }
}

} // namespace
} // namespace lv
