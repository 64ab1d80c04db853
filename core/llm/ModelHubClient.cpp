// Model-hub client: repository snapshots at a commit, verified and kept in the local cache.
#include "core/llm/ModelHubClient.hpp"

#include "core/foundation/CheckedArithmetic.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fnmatch.h>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace lv {

namespace {

constexpr const char *kCompleteMarker = ".lumbrevault-snapshot.json";
// Progress is reported after each file and every this many bytes within one.
constexpr std::uint64_t kProgressStep = 8u << 20;

bool isHexCommit(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isNamePart(std::string_view part) {
  if (part.empty() || part.size() > 96 || part.find("..") != std::string_view::npos)
    return false;
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(part.front()))
    return false;
  return std::all_of(part.begin(), part.end(), [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; });
}

std::string messageFor(ModelHubError::Case which) {
  switch (which) {
  case ModelHubError::Case::invalidRevision:
    return "The model revision is not a valid commit or branch name.";
  case ModelHubError::Case::notFound:
    return "The model repository or revision was not found on the model hub.";
  case ModelHubError::Case::httpStatus:
    return "The model hub refused the download.";
  case ModelHubError::Case::invalidListing:
    return "The model hub sent a file list that cannot be read.";
  case ModelHubError::Case::unsafePath:
    return "The model hub listed a file path outside the model folder.";
  case ModelHubError::Case::hashMismatch:
    return "A downloaded model file does not match the hash the model hub published.";
  case ModelHubError::Case::noMatchingFiles:
    return "The model repository has no files the runtime needs.";
  case ModelHubError::Case::insufficientSpace:
    return "There is not enough free disk space for the model.";
  }
  return {};
}

std::string percentEncoded(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

std::string hexOf(const unsigned char *digest, unsigned int length) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

struct ListedFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;   // for large (LFS) files
  std::string gitOid;   // for the others
};

bool matchesAny(const std::string &path, const std::vector<std::string> &patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) { return fnmatch(p.c_str(), path.c_str(), 0) == 0; });
}

// The digest the hub lists for a file, fed piece by piece: SHA-256 of the bytes for large (LFS)
// files, git's blob id (SHA-1 of "blob <size>\0" and the bytes) for the others.
class FileDigest {
public:
  explicit FileDigest(const ListedFile &file) : file_(file), context_(EVP_MD_CTX_new()) {
    if (!context_)
      throw std::bad_alloc();
    restart();
  }
  ~FileDigest() { EVP_MD_CTX_free(context_); }
  FileDigest(const FileDigest &) = delete;
  FileDigest &operator=(const FileDigest &) = delete;

  // Forgets every byte added so far.
  void restart() {
    size_ = 0;
    if (!file_.sha256.empty()) {
      EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
      return;
    }
    EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
    const std::string header = "blob " + std::to_string(file_.size) + std::string(1, '\0');
    EVP_DigestUpdate(context_, header.data(), header.size());
  }

  void add(std::string_view piece) {
    EVP_DigestUpdate(context_, piece.data(), piece.size());
    size_ += piece.size();
  }
  std::uint64_t size() const { return size_; }
  // Whether the bytes added so far are the listed file: its size and its digest.
  bool matches() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    return size_ == file_.size && hexOf(digest, length) == (file_.sha256.empty() ? file_.gitOid : file_.sha256);
  }

private:
  const ListedFile &file_;
  EVP_MD_CTX *context_;
  std::uint64_t size_ = 0;
};

// The hidden name a download on its way to `target` carries, after the listed hash, so that a cut
// download can be taken up again.
std::string partialPrefix(const std::filesystem::path &target) { return "." + target.filename().string() + ".partial-"; }
std::filesystem::path partialPathOf(const std::filesystem::path &target, const std::string &hash) {
  return target.parent_path() / (partialPrefix(target) + hash.substr(0, 16));
}

// The bytes of `file` still to arrive: none when a file of its size is in place (its hash is checked
// when it is fetched), its size less what a cut download of it left otherwise.
std::uint64_t bytesToFetch(const std::filesystem::path &target, const ListedFile &file) {
  std::error_code error;
  if (std::filesystem::is_regular_file(target, error) && std::filesystem::file_size(target, error) == file.size && !error)
    return 0;
  const auto partial = partialPathOf(target, file.sha256.empty() ? file.gitOid : file.sha256);
  const std::uintmax_t kept = std::filesystem::file_size(partial, error);
  return error || kept > file.size ? file.size : file.size - kept;
}

// statvfs of the folder or, while it does not exist, of its nearest existing parent.
std::optional<std::uint64_t> fileSystemFreeSpace(const std::filesystem::path &folder) {
  std::filesystem::path probe = folder;
  std::error_code error;
  while (!probe.empty() && !std::filesystem::exists(probe, error)) {
    if (probe == probe.parent_path())
      return std::nullopt;
    probe = probe.parent_path();
  }
  struct statvfs info {};
  if (probe.empty() || ::statvfs(probe.c_str(), &info) != 0)
    return std::nullopt;
  return checkedMultiply(static_cast<std::uint64_t>(info.f_bavail), static_cast<std::uint64_t>(info.f_frsize))
      .value_or(std::numeric_limits<std::uint64_t>::max());
}

// A size as the user reads it: GB with one decimal, MB below one GB; rounded up for what is needed
// and down for what is free, so that the two never read the same when the download does not fit.
std::string sizeText(std::uint64_t bytes, bool roundUp) {
  const bool gigabytes = bytes >= 1'000'000'000;
  const double units = static_cast<double>(bytes) / (gigabytes ? 1e9 : 1e6) * 10;
  const double tenths = roundUp ? std::ceil(units) : std::floor(units);
  return Fmt::decimal(tenths / 10, 1) + (gigabytes ? " GB" : " MB");
}

// Whether the file already on disk is the listed one, read in pieces.
bool alreadyPresent(const std::filesystem::path &path, const ListedFile &file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != file.size || error)
    return false;
  std::ifstream in(path, std::ios::binary);
  FileDigest digest(file);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  return !in.bad() && digest.matches();
}

// A download on its way to `target`: a hidden file beside it that never carries the real name.
// It is named after the file's hash, so a download that was cut off (or killed) can be taken up
// again; a lock on it tells a live download from a stale one. It is removed when it is neither
// moved into place nor kept for a later resume.
class PartialFile {
public:
  PartialFile(std::filesystem::path target, const std::string &hash) : target_(std::move(target)) {
    std::filesystem::create_directories(target_.parent_path());
    const std::string prefix = partialPrefix(target_);
    temp_ = partialPathOf(target_, hash);
    removeStaleSiblings(prefix);
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0)
      return;
    // Another download of this very file is running: fetch beside it, without resuming.
    if (fd_ >= 0)
      ::close(fd_);
    std::string pattern = (target_.parent_path() / (prefix + "XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    temp_ = pattern;
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      fail();
  }
  ~PartialFile() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!temp_.empty() && !kept_) {
      std::error_code ignored;
      std::filesystem::remove(temp_, ignored);
    }
  }
  PartialFile(const PartialFile &) = delete;
  PartialFile &operator=(const PartialFile &) = delete;

  // The bytes already there, added to `digest`; 0 (and nothing added) when they cannot be read.
  std::uint64_t readInto(FileDigest &digest) {
    std::vector<char> buffer(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        digest.restart();
        return 0;
      }
      if (n == 0)
        return offset;
      digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      offset += static_cast<std::uint64_t>(n);
    }
  }

  // Drops every byte written so far.
  void restart() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0)
      fail();
  }

  // Appends at the end, after the bytes already there.
  void write(std::string_view piece) {
    if (::lseek(fd_, 0, SEEK_END) < 0)
      fail();
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        fail();
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Leaves the file for a later download to resume.
  void keep() { kept_ = true; }

  // Flushes the bytes to disk and renames the file into place.
  void commit() {
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || ::rename(temp_.c_str(), target_.c_str()) != 0)
      fail();
    temp_.clear();
    const int folder = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }

private:
  [[noreturn]] void fail() const {
    throw FileError("Could not write " + target_.filename().string() + ": " + std::strerror(errno) + ".", target_);
  }

  // Earlier partial files of this target under other names (an older version, a killed download)
  // that no live download holds.
  void removeStaleSiblings(const std::string &prefix) const {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(target_.parent_path(), error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(prefix) || entry.path() == temp_)
        continue;
      const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0)
        continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
      }
      ::close(fd);
    }
  }

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool kept_ = false;
};

// Whether a Content-Range header says the answer is the file from `from` to its end.
bool isRangeFrom(const std::string &contentRange, std::uint64_t from, std::uint64_t size) {
  return contentRange == "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size);
}

// Thrown by the head check when a resumed download's answer is not the part asked for.
struct RangeRefused {};
// Thrown by the sink when another file's failure ended the snapshot.
struct SnapshotAbandoned {};

void checkStatus(const HttpResponse &response, const std::string &what) {
  if (response.status == 404 || response.status == 401)
    throw ModelHubError(ModelHubError::Case::notFound, what);
  if (response.status < 200 || response.status >= 300)
    throw ModelHubError(ModelHubError::Case::httpStatus, what + " " + std::to_string(response.status));
}

HttpResponse checked(HttpClient &http, const HttpRequest &request, const CancelToken *cancel, const std::string &what) {
  HttpResponse response = http.send(request, cancel);
  checkStatus(response, what);
  return response;
}

} // namespace

std::optional<RepositoryId> RepositoryId::parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos)
    return std::nullopt;
  const std::string_view owner = text.substr(0, slash);
  const std::string_view name = text.substr(slash + 1);
  if (!isNamePart(owner) || !isNamePart(name))
    return std::nullopt;
  return RepositoryId{std::string(owner), std::string(name)};
}

ModelHubError::ModelHubError(Case which, std::string detail)
    : std::runtime_error(messageFor(which)), which(which), detail(std::move(detail)) {}

ModelHubError::ModelHubError(Case which, std::string detail, const std::string &message)
    : std::runtime_error(message), which(which), detail(std::move(detail)) {}

ModelHubError ModelHubError::insufficientSpace(std::uint64_t needed, std::uint64_t available,
                                               const std::filesystem::path &folder) {
  return ModelHubError(Case::insufficientSpace, folder.string(),
                       "The model needs " + sizeText(needed, true) + " of free disk space in its cache folder; " +
                           sizeText(available, false) + " is free.");
}

bool isSafeSnapshotPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path == kCompleteMarker)
    return false;
  if (std::any_of(path.begin(), path.end(), [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    start = end + 1;
  }
  return true;
}

ModelHubClient::ModelHubClient(HttpClient &http, std::string endpoint, std::filesystem::path cacheRoot,
                               FreeSpace freeSpace)
    : http_(http), endpoint_(std::move(endpoint)), cacheRoot_(std::move(cacheRoot)),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(fileSystemFreeSpace)) {
  while (!endpoint_.empty() && endpoint_.back() == '/')
    endpoint_.pop_back();
}

std::filesystem::path ModelHubClient::defaultCacheRoot() { return cacheRootIn(cacheDirectory()); }
std::filesystem::path ModelHubClient::cacheRootIn(const std::filesystem::path &cacheFolder) { return cacheFolder / "models"; }

std::string ModelHubClient::resolveCommit(const RepositoryId &repository, const std::string &revision, const CancelToken *cancel) {
  if (isHexCommit(revision))
    return revision;
  if (revision.empty() || !isNamePart(revision))
    throw ModelHubError(ModelHubError::Case::invalidRevision, revision);
  HttpRequest request;
  request.url = endpoint_ + "/api/models/" + repository.text() + "/revision/" + revision;
  const HttpResponse response = checked(http_, request, cancel, repository.text() + "@" + revision);
  try {
    const std::string sha = Json::parse(response.body).at("sha").get<std::string>();
    if (!isHexCommit(sha))
      throw ModelHubError(ModelHubError::Case::invalidListing, "sha");
    return sha;
  } catch (const Json::exception &) {
    throw ModelHubError(ModelHubError::Case::invalidListing, "revision");
  }
}

std::filesystem::path ModelHubClient::snapshot(const RepositoryId &repository, const std::string &revision,
                                               const std::vector<std::string> &patterns, int maxConcurrent,
                                               const Progress &progress, const CancelToken *cancel) {
  try {
    return fetchSnapshot(repository, revision, patterns, maxConcurrent, progress, cancel);
  } catch (const HttpError &error) {
    // The transport's sentence alone does not say that it was the hub that could not be reached.
    throw serviceHttpError(error, "Model hub", endpoint_);
  }
}

std::filesystem::path ModelHubClient::fetchSnapshot(const RepositoryId &repository, const std::string &revision,
                                                    const std::vector<std::string> &patterns, int maxConcurrent,
                                                    const Progress &progress, const CancelToken *cancel) {
  if (!RepositoryId::parse(repository.text()))
    throw ModelHubError(ModelHubError::Case::unsafePath, repository.text());
  const std::string commit = resolveCommit(repository, revision, cancel);
  const std::filesystem::path folder = cacheRoot_ / repository.owner / repository.name / commit;
  const Json patternList = patterns;

  if (const auto marker = readFileIfExists(folder / kCompleteMarker, smallFileByteLimit())) {
    try {
      const Json json = Json::parse(*marker);
      bool complete = json.at("patterns") == patternList;
      for (const Json &file : json.at("files"))
        complete = complete && isSafeSnapshotPath(file.get<std::string>()) && std::filesystem::exists(folder / file.get<std::string>());
      if (complete)
        return folder;
    } catch (const Json::exception &) {
      // An unreadable marker counts as no marker: the snapshot is checked again below.
    }
  }

  HttpRequest listing;
  listing.url = endpoint_ + "/api/models/" + repository.text() + "/tree/" + commit + "?recursive=true";
  const HttpResponse listed = checked(http_, listing, cancel, repository.text() + "@" + commit);
  std::vector<ListedFile> files;
  try {
    for (const Json &entry : Json::parse(listed.body)) {
      if (entry.at("type") != "file")
        continue;
      ListedFile file;
      file.path = entry.at("path").get<std::string>();
      if (!isSafeSnapshotPath(file.path))
        throw ModelHubError(ModelHubError::Case::unsafePath, file.path);
      if (!matchesAny(file.path, patterns))
        continue;
      file.size = entry.at("size").get<std::uint64_t>();
      if (entry.contains("lfs") && entry.at("lfs").is_object()) {
        file.sha256 = entry.at("lfs").at("oid").get<std::string>();
        file.size = entry.at("lfs").at("size").get<std::uint64_t>();
      } else {
        file.gitOid = entry.at("oid").get<std::string>();
      }
      files.push_back(std::move(file));
    }
  } catch (const Json::exception &) {
    throw ModelHubError(ModelHubError::Case::invalidListing, repository.text());
  }
  if (files.empty())
    throw ModelHubError(ModelHubError::Case::noMatchingFiles, repository.text());

  std::uint64_t totalBytes = 0;
  std::uint64_t missingBytes = 0;
  // Sizes the hub chose: a sum that does not fit (two files of 2^63 bytes) is no real listing and
  // would pass the space check as nothing at all.
  for (const ListedFile &file : files) {
    if (!addTo(totalBytes, file.size) || !addTo(missingBytes, bytesToFetch(folder / file.path, file)) ||
        !checkedAdd<std::uint64_t>(file.size, 1) || file.size >= std::numeric_limits<std::size_t>::max())
      throw ModelHubError(ModelHubError::Case::invalidListing, repository.text());
  }
  // The hub's listing says how much will arrive; a disk that cannot hold it is told before the
  // first byte, not found full hours into the download.
  if (const std::optional<std::uint64_t> available = freeSpace_(folder); available && missingBytes > *available)
    throw ModelHubError::insufficientSpace(missingBytes, *available, folder);
  std::atomic<std::uint64_t> doneBytes{0};
  std::atomic<std::size_t> nextFile{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  std::mutex progressMutex;
  const auto report = [&] {
    if (!progress)
      return;
    std::lock_guard lock(progressMutex);
    const std::uint64_t done = doneBytes.load();
    progress(totalBytes == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(totalBytes));
  };
  // Each file streams to a temporary file while it is hashed, and takes its name only once its
  // size and hash match, so no large file is ever held in memory and a cut download leaves
  // nothing that looks complete. A download cut off earlier resumes where it stopped: the bytes
  // on disk are hashed again and the rest is asked for with a range request.
  const auto fetch = [&](const ListedFile &file) {
    const std::filesystem::path target = folder / file.path;
    if (alreadyPresent(target, file)) {
      doneBytes.fetch_add(file.size);
      return;
    }
    PartialFile partial(target, file.sha256.empty() ? file.gitOid : file.sha256);
    FileDigest digest(file);
    std::uint64_t counted = 0;  // this file's share of doneBytes
    const auto add = [&](std::uint64_t bytes) {
      counted += bytes;
      const std::uint64_t before = doneBytes.fetch_add(bytes);
      if ((before + bytes) / kProgressStep != before / kProgressStep)
        report();
    };
    const auto startOver = [&] {
      partial.restart();
      digest.restart();
      doneBytes.fetch_sub(counted);
      counted = 0;
    };
    if (partial.readInto(digest) > file.size)
      startOver();
    add(digest.size());
    try {
      for (bool resumed = digest.size() > 0;; resumed = false) {
        const std::uint64_t from = digest.size();
        if (from < file.size || !resumed) {
          HttpRequest request;
          request.url = endpoint_ + "/" + repository.text() + "/resolve/" + commit + "/" + percentEncoded(file.path);
          request.bodyCap = static_cast<std::size_t>(file.size) + 1;
          // Weights may take hours on a slow link: only a stalled transfer fails.
          request.wholeTransferDeadline = false;
          if (from > 0)
            request.headers = {{"Range", "bytes=" + std::to_string(from) + "-"}};
          // Only the part asked for may be appended; a whole file replaces what is there.
          const HttpHeadCheck head = [&](const HttpResponse &answer) {
            if (from == 0)
              return;
            if (answer.status == 206 && isRangeFrom(answer.header("content-range"), from, file.size))
              return;
            if (answer.status != 200)
              throw RangeRefused{};
            startOver();
          };
          try {
            const HttpResponse response = http_.stream(request, [&](std::string_view piece) {
              // Another file's failure ends the whole snapshot; stop fetching this one too.
              if (failed.load())
                throw SnapshotAbandoned{};
              digest.add(piece);
              partial.write(piece);
              add(piece.size());
            }, cancel, &head);
            checkStatus(response, file.path);
          } catch (const RangeRefused &) {
            startOver();
            continue;
          }
        }
        if (digest.matches()) {
          partial.commit();
          return;
        }
        // Bytes kept from an earlier attempt may be the wrong ones: one fresh try.
        if (!resumed)
          throw ModelHubError(ModelHubError::Case::hashMismatch, file.path);
        startOver();
      }
    } catch (const HttpError &) {
      // Cut off or cancelled: what arrived stays for the next attempt.
      partial.keep();
      doneBytes.fetch_sub(counted);
      throw;
    } catch (const SnapshotAbandoned &) {
      // Another file could not be trusted; the whole snapshot is refused, nothing of it is kept.
      doneBytes.fetch_sub(counted);
      throw std::runtime_error("snapshot abandoned");
    } catch (...) {
      doneBytes.fetch_sub(counted);
      throw;
    }
  };
  const auto worker = [&] {
    while (!failed.load()) {
      const std::size_t index = nextFile.fetch_add(1);
      if (index >= files.size())
        return;
      try {
        fetch(files[index]);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure)
          failure = std::current_exception();
        failed.store(true);
        return;
      }
      report();
    }
  };
  std::filesystem::create_directories(folder);
  const auto threadCount = static_cast<std::size_t>(std::clamp(maxConcurrent, 1, 8));
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < std::min(threadCount, files.size()); ++i)
    threads.emplace_back(worker);
  worker();
  for (auto &thread : threads)
    thread.join();
  if (failure)
    std::rethrow_exception(failure);

  Json names = Json::array();
  for (const ListedFile &file : files)
    names.push_back(file.path);
  writeFileAtomically(folder / kCompleteMarker, Json{{"commit", commit}, {"patterns", patternList}, {"files", names}}.dump(), smallFileByteLimit());
  return folder;
}

} // namespace lv
