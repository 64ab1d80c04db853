// Model-hub client: repository snapshots at a commit, verified and kept in the local cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class HttpClient;

// The public model hub, the client's default endpoint.
inline constexpr const char *kDefaultModelHubEndpoint = "https://huggingface.co";

// "owner/name": each part 1 to 96 letters, digits, ".", "_" or "-", starting with a letter or digit, no "..".
struct RepositoryId {
  std::string owner;
  std::string name;
  // Nothing when the text is not exactly one valid owner and name joined by "/".
  static std::optional<RepositoryId> parse(std::string_view text);
  std::string text() const { return owner + "/" + name; }
  bool operator==(const RepositoryId &) const = default;
};

// A download that cannot be completed; what() is the user-facing sentence, `detail` the file or status.
class ModelHubError : public std::runtime_error {
public:
  enum class Case { invalidRevision, notFound, httpStatus, invalidListing, unsafePath, hashMismatch, noMatchingFiles,
                    insufficientSpace };
  ModelHubError(Case which, std::string detail = {});
  // "The model needs <needed> of free disk space in its cache folder; <available> is free.", the
  // sizes in GB (MB below one) with one decimal; `detail` is the folder.
  static ModelHubError insufficientSpace(std::uint64_t needed, std::uint64_t available,
                                         const std::filesystem::path &folder);
  Case which;
  std::string detail;

private:
  ModelHubError(Case which, std::string detail, const std::string &message);
};

class ModelHubClient {
public:
  using Progress = std::function<void(double fractionCompleted)>;

  // The bytes a folder's file system has free for the program, asked of the folder or, while it
  // does not exist yet, of its nearest existing parent; nothing when that cannot be told.
  using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path &folder)>;

  // `endpoint` is the hub origin (a setting); `cacheRoot` holds one folder per repository and
  // commit; `freeSpace` left empty asks the file system (statvfs).
  ModelHubClient(HttpClient &http, std::string endpoint = kDefaultModelHubEndpoint,
                 std::filesystem::path cacheRoot = defaultCacheRoot(), FreeSpace freeSpace = {});

  // $XDG_CACHE_HOME/Lumbrevault/models.
  static std::filesystem::path defaultCacheRoot();
  // The models' folder inside the program's cache folder `cacheFolder` ($XDG_CACHE_HOME/Lumbrevault).
  static std::filesystem::path cacheRootIn(const std::filesystem::path &cacheFolder);

  // Fetches every file of the repository at `revision` whose path matches one of the glob patterns,
  // at most `maxConcurrent` at once, into <cacheRoot>/<owner>/<name>/<commit> and returns that folder.
  // A revision that is not a 40-digit commit is resolved to one first. Each file streams to a
  // temporary file beside its place while it is hashed, and is moved into place only once it
  // matches the size and hash the hub lists for it; the snapshot is marked complete last, and a
  // complete snapshot is returned without asking the hub again. A file whose transfer broke off
  // keeps its temporary file, and the next call hashes those bytes again and asks only for the
  // rest (starting over when the hub does not send exactly that part); older temporary files of
  // a file are removed when it is fetched. Before the first byte is asked for, the bytes still to
  // arrive (the listed sizes less what is already on disk) are checked against the snapshot
  // folder's free space: ModelHubError insufficientSpace when they do not fit. Throws ModelHubError, HttpError
  // when the hub cannot be reached or the transfer breaks off (its sentence naming the hub), or
  // FileError when the cache cannot be written.
  std::filesystem::path snapshot(const RepositoryId &repository, const std::string &revision,
                                 const std::vector<std::string> &patterns, int maxConcurrent = 8,
                                 const Progress &progress = {}, const CancelToken *cancel = nullptr);

private:
  std::filesystem::path fetchSnapshot(const RepositoryId &repository, const std::string &revision,
                                      const std::vector<std::string> &patterns, int maxConcurrent,
                                      const Progress &progress, const CancelToken *cancel);
  std::string resolveCommit(const RepositoryId &repository, const std::string &revision, const CancelToken *cancel);

  HttpClient &http_;
  std::string endpoint_;
  std::filesystem::path cacheRoot_;
  FreeSpace freeSpace_;
};

// Whether a listed file path is safe to place under a snapshot folder: relative, "/"-separated,
// no empty, "." or ".." part, no backslash or control character.
bool isSafeSnapshotPath(std::string_view path);

} // namespace lv
