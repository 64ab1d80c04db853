// Typed key-value settings kept as one JSON file per suite (or in memory for tests).
#include "core/foundation/UserDefaults.hpp"

#include "core/foundation/Base64.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <span>
#include <system_error>
#include <vector>

namespace lv {

namespace {

// File form: {"key": {"kind": "...", "value": ...}} so that a value keeps its kind.
Json encodeValue(const DefaultsValue &value) {
  struct Visitor {
    Json operator()(bool v) const { return {{"kind", "bool"}, {"value", v}}; }
    Json operator()(std::int64_t v) const { return {{"kind", "integer"}, {"value", v}}; }
    Json operator()(double v) const { return {{"kind", "double"}, {"value", finiteNumber(v)}}; }
    Json operator()(const std::string &v) const { return {{"kind", "text"}, {"value", v}}; }
    Json operator()(const std::vector<std::string> &v) const { return {{"kind", "textList"}, {"value", v}}; }
    Json operator()(const DefaultsBytes &v) const { return {{"kind", "bytes"}, {"value", base64Encode(v.bytes)}}; }
  };
  return std::visit(Visitor{}, value);
}

DefaultsValue decodeValue(const JsonReader &reader) {
  const auto kind = reader.required<std::string>("kind");
  if (kind == "bool")
    return reader.required<bool>("value");
  if (kind == "integer")
    return reader.required<std::int64_t>("value");
  if (kind == "double")
    return reader.required<double>("value");
  if (kind == "text")
    return reader.required<std::string>("value");
  if (kind == "textList")
    return reader.required<std::vector<std::string>>("value");
  if (kind == "bytes") {
    const auto bytes = base64Decode(reader.required<std::string>("value"));
    if (!bytes)
      reader.member("value").fail("Base64 text");
    return DefaultsBytes{*bytes};
  }
  reader.member("kind").fail("a known value kind");
}

// What one key and its value add to the pretty file ("{\n" + entries joined by ",\n" + "\n}"), counted
// rather than encoded, so a change costs no copy of its value:
//   "key": {
//     "kind": "text",
//     "value": ...
//   }
std::size_t entrySize(std::string_view key, const DefaultsValue &value) {
  struct Measure {
    std::size_t operator()(bool v) const { return v ? 4 : 5; }
    std::size_t operator()(std::int64_t v) const { return std::to_string(v).size(); }
    std::size_t operator()(double v) const { return finiteNumber(v).dump().size(); }
    std::size_t operator()(const std::string &v) const { return jsonTextLength(v); }
    std::size_t operator()(const std::vector<std::string> &v) const {
      if (v.empty())
        return 2;
      std::size_t length = 2 + 1 + 4 + 1; // "[\n" ... "\n" + four spaces + "]"
      for (const std::string &item : v)
        length += 6 + jsonTextLength(item);
      return length + 2 * (v.size() - 1);
    }
    std::size_t operator()(const DefaultsBytes &v) const { return 2 + 4 * ((v.bytes.size() + 2) / 3); }
  };
  struct Kind {
    std::size_t operator()(bool) const { return 4; }
    std::size_t operator()(std::int64_t) const { return 7; }
    std::size_t operator()(double) const { return 6; }
    std::size_t operator()(const std::string &) const { return 4; }
    std::size_t operator()(const std::vector<std::string> &) const { return 8; }
    std::size_t operator()(const DefaultsBytes &) const { return 5; }
  };
  const std::size_t kindText = 2 + std::visit(Kind{}, value);
  // "  " key ": {\n" + "    \"kind\": " kind ",\n" + "    \"value\": " value "\n" + "  }"
  return 2 + jsonTextLength(key) + 4 + (4 + 8 + kindText + 2) + (4 + 9 + std::visit(Measure{}, value) + 1) + 3;
}

std::map<std::string, DefaultsValue, std::less<>> decodeValues(const std::string &text) {
  const Json document = parseJson(text);
  std::map<std::string, DefaultsValue, std::less<>> values;
  for (const auto &[key, item] : JsonReader(document).members())
    values.emplace(key, decodeValue(item));
  return values;
}

bool validSuiteName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name.front() == '.')
    return false;
  for (const char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

const Logger &logger() {
  static const Logger log("UserDefaults");
  return log;
}

struct SuiteRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> suites;
};

SuiteRegistry &suiteRegistry() {
  logger(); // made first so that it outlives the suites, whose last writes may log
  static SuiteRegistry registry;
  return registry;
}

} // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

UserDefaults::~UserDefaults() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  pendingChanged_.notify_all();
  if (writer_.joinable())
    writer_.join();
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
  SuiteRegistry &registry = suiteRegistry();
  std::lock_guard lock(registry.mutex);
  if (const auto it = registry.suites.find(name); it != registry.suites.end())
    return it->second;
  if (!name.empty() && !validSuiteName(name))
    throw std::invalid_argument("invalid defaults suite name");
  auto defaults = std::make_shared<UserDefaults>(suiteFile(configDirectory(), name));
  registry.suites.emplace(std::string(name), defaults);
  return defaults;
}

std::filesystem::path UserDefaults::suiteFile(const std::filesystem::path &folder, std::string_view name) {
  return folder / (name.empty() ? std::string("defaults.json") : std::string(name) + ".json");
}

void UserDefaults::flushSuites() {
  std::vector<std::shared_ptr<UserDefaults>> suites;
  {
    SuiteRegistry &registry = suiteRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto &[name, defaults] : registry.suites)
      suites.push_back(defaults);
  }
  for (const auto &defaults : suites)
    defaults->flush();
}

void UserDefaults::load() {
  std::optional<std::string> text;
  try {
    witness_ = witnessFile(*file_);
    text = readFileIfExists(*file_, smallFileByteLimit());
    confirmWitnessAfterRead(witness_, *file_);
  } catch (const FileTooLargeError &error) {
    // Far larger than any settings file (a sparse or runaway one): no settings of ours, so it is kept
    // aside like an undecodable one and the suite starts on the defaults.
    keepAside(error.what(), false);
    return;
  } catch (const FileError &) {
    // Not ours to read (left by a run as another user, or its permissions changed): run on the
    // defaults in memory and never write over it, since it may hold everything the user set.
    writesRefused_ = true;
    refusal_ = "The settings file " + file_->string() + " could not be read, so settings are not saved.";
    loadFailure_ = "The settings file " + file_->string() +
                   " could not be read. Lumbrevault started with default settings and will not save settings "
                   "until the file can be read.";
    logger().error(std::string(kDiagnosticPrefix) + " " + escapeForLog(*loadFailure_));
    return;
  }
  if (!text)
    return;
  try {
    values_ = decodeValues(*text);
    for (const auto &[key, value] : values_)
      entryBytes_.insert_or_assign(key, entrySize(key, value));
  } catch (const std::exception &error) {
    keepAside(error.what(), false);
  }
}

// Keeps the unreadable file aside so the next write cannot destroy what it held: under a name of its
// own, never over one kept earlier (in the same second, say).
void UserDefaults::keepAside(const std::string &reason, bool duringSession) {
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string base = file_->string() + ".unreadable-" + std::to_string(stamp);
  // Moves the file to `aside` unless something is there already.
  const auto moveTo = [this](const std::string &aside) {
    if (::renameat2(AT_FDCWD, file_->c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    // A file system without no-replace renames: a link does not replace either, and then the name goes.
    if (errno != EINVAL && errno != ENOSYS)
      return false;
    if (::link(file_->c_str(), aside.c_str()) != 0)
      return false;
    ::unlink(file_->c_str());
    return true;
  };
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (moveTo(aside)) {
      std::function<void()> listener;
      {
        std::lock_guard lock(mutex_);
        loadFailure_ = "The settings file " + file_->string() + (duringSession ? " was changed by another program and" : "") +
                       " could not be read; it was kept as " + aside +
                       (duringSession ? " and the settings in use were saved in its place."
                                      : " and Lumbrevault started with default settings.");
        listener = loadFailureListener_;
      }
      logger().error(std::string(kDiagnosticPrefix) + " settings file could not be read (" + escapeForLog(reason) +
                     "); kept as " + std::filesystem::path(aside).filename().string());
      if (listener)
        listener();
      return;
    }
    if (errno == ENOENT) // gone meanwhile: nothing left to keep
      return;
    if (errno != EEXIST)
      break;
  }
  // Nowhere to put it: never written over, the values live in memory only.
  std::lock_guard lock(mutex_);
  writesRefused_ = true;
  refusal_ = "The settings file " + file_->string() + " could not be read, so settings are not saved.";
  logger().error(std::string(kDiagnosticPrefix) + " settings file could not be read nor kept aside: " + escapeForLog(reason));
}

// Called with mutex_ held: tells the writer there is a change, and the caller never waits for the disk.
// The writer copies the values when it starts a write, so however many changes come while one is
// under way (or while every write fails, on a full disk) there is one copy at a time, and the file
// never goes back in time. The cost: a change is on disk some milliseconds after set() returns, and a
// process killed outright (SIGKILL, a crash, power loss) loses what changed in its last ~100 ms; every
// ordinary end flushes first (flush(), the destructor, the program's quit on a signal).
void UserDefaults::persist(std::unique_lock<std::mutex> &stateLock) {
  if (!file_ || writesRefused_)
    return;
  ++generation_;
  if (!writer_.joinable())
    writer_ = std::thread([this] { writeBehind(); });
  stateLock.unlock();
  pendingChanged_.notify_one();
}

void UserDefaults::writeBehind() {
  std::unique_lock lock(mutex_);
  for (;;) {
    pendingChanged_.wait(lock, [this] { return startedGeneration_ != generation_ || stopping_; });
    if (startedGeneration_ == generation_)
      return;
    const std::uint64_t generation = startedGeneration_ = generation_;
    std::optional<std::string> failure;
    // A write refused for another writer's change is made again at once, from their file and ours
    // together, so a change acknowledged here never waits for the next one to reach the disk.
    for (int attempt = 1;; ++attempt) {
      lock.unlock();
      std::optional<Values> theirs = readOtherWritersChange();
      lock.lock();
      if (writesRefused_) // their file could not be kept aside, so it is never written over
        break;
      if (theirs)
        adoptLocked(std::move(*theirs));
      const Values snapshot = values_;
      lock.unlock();
      failure.reset();
      try {
        Json document = Json::object();
        for (const auto &[key, value] : snapshot)
          document[key] = encodeValue(value);
        const std::string bytes = writeJsonPretty(document);
        writeWitnessedFile(*file_, witness_, FileChunks{bytes}, smallFileByteLimit());
      } catch (const std::exception &error) {
        failure = error.what();
      }
      lock.lock();
      if (!failure || attempt == 3 || fileStillWitnessed(witness_, *file_))
        break;
    }
    if (writesRefused_)
      failure = refusal_;
    if (!failure)
      std::erase_if(unwritten_, [generation](const auto &entry) { return entry.second <= generation; });
    // One line per new failure: a folder that stays unwritable would otherwise log every change.
    if (failure && failure != writeFailure_)
      logger().error(std::string(kDiagnosticPrefix) + " settings could not be saved; they are kept for this session: " +
                     escapeForLog(*failure));
    writeFailure_ = std::move(failure);
    writtenGeneration_ = generation;
    written_.notify_all();
  }
}

std::optional<UserDefaults::Values> UserDefaults::readOtherWritersChange() {
  if (witnessVouchesForFile(witness_, *file_))
    return std::nullopt;
  FileWitness witness = witnessFile(*file_);
  std::optional<std::string> text;
  try {
    text = readFileIfExists(*file_, smallFileByteLimit());
    confirmWitnessAfterRead(witness, *file_);
  } catch (const FileTooLargeError &error) {
    keptAsideDuringSession(error.what());
    return std::nullopt;
  } catch (const std::exception &error) {
    // Nothing of theirs can be taken from a file that does not read: it is written over as before.
    logger().error(std::string(kDiagnosticPrefix) + " the changed settings file could not be read: " +
                   escapeForLog(error.what()));
    witness_ = witness;
    return std::nullopt;
  }
  witness_ = witness;
  // A file gone is no one's change: what is in memory is written back whole.
  if (!text)
    return std::nullopt;
  try {
    return decodeValues(*text);
  } catch (const std::exception &error) {
    keptAsideDuringSession(error.what());
    return std::nullopt;
  }
}

// A hand edit that does not parse (or a runaway file): kept aside as at start-up, so the next write
// does not destroy what it held, and the user is told where it went.
void UserDefaults::keptAsideDuringSession(const std::string &reason) {
  keepAside(reason, true);
  witness_ = witnessFile(*file_);
}

void UserDefaults::adoptLocked(Values theirs) {
  for (auto it = values_.begin(); it != values_.end();) {
    if (!theirs.contains(it->first) && !unwritten_.contains(it->first)) {
      entryBytes_.erase(it->first);
      it = values_.erase(it);
      continue;
    }
    ++it;
  }
  for (auto &[key, value] : theirs) {
    if (unwritten_.contains(key))
      continue;
    entryBytes_.insert_or_assign(key, entrySize(key, value));
    values_.insert_or_assign(key, std::move(value));
  }
}

std::optional<std::string>
UserDefaults::refusalPastCapLocked(std::span<const std::pair<std::string_view, std::size_t>> changed) const {
  if (!file_)
    return std::nullopt;
  // Summed here rather than copied, so a change costs what it holds, not a copy of every setting.
  std::size_t entries = entryBytes_.size();
  std::size_t size = 0;
  const auto isChanged = [&](std::string_view key) {
    return std::ranges::any_of(changed, [key](const auto &entry) { return entry.first == key; });
  };
  for (const auto &[key, bytes] : entryBytes_)
    size += isChanged(key) ? 0 : bytes;
  for (const auto &[key, bytes] : changed) {
    size += bytes;
    entries += entryBytes_.contains(key) ? 0 : 1;
  }
  size = entries == 0 ? 2 : size + 4 + 2 * (entries - 1);
  if (size <= smallFileByteLimit())
    return std::nullopt;
  std::string refusal = "This change was not saved: the settings would hold " + std::to_string(size) +
                        " bytes, more than the " + byteSizeText(smallFileByteLimit()) +
                        " they may hold. The other settings are still saved.";
  logger().error(std::string(kDiagnosticPrefix) + " " + refusal);
  return refusal;
}

std::optional<std::string> UserDefaults::flush() {
  std::unique_lock lock(mutex_);
  if (!file_)
    return std::nullopt;
  if (writesRefused_)
    return refusal_;
  written_.wait(lock, [this] { return writtenGeneration_ >= generation_; });
  return writeFailure_;
}

void UserDefaults::setLoadFailureListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  loadFailureListener_ = std::move(listener);
}

std::optional<std::string> UserDefaults::takeLoadFailure() {
  std::lock_guard lock(mutex_);
  return std::exchange(loadFailure_, std::nullopt);
}

std::optional<DefaultsValue> UserDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end())
    return std::nullopt;
  return it->second;
}

namespace {

template <class T> std::optional<T> kindOf(const std::optional<DefaultsValue> &value) {
  if (!value)
    return std::nullopt;
  if (const auto *typed = std::get_if<T>(&*value))
    return *typed;
  return std::nullopt;
}

} // namespace

std::optional<bool> UserDefaults::boolValue(std::string_view key) const { return kindOf<bool>(value(key)); }
std::optional<std::int64_t> UserDefaults::integerValue(std::string_view key) const { return kindOf<std::int64_t>(value(key)); }
std::optional<double> UserDefaults::doubleValue(std::string_view key) const { return kindOf<double>(value(key)); }
std::optional<std::string> UserDefaults::textValue(std::string_view key) const { return kindOf<std::string>(value(key)); }
std::optional<std::vector<std::string>> UserDefaults::textListValue(std::string_view key) const {
  return kindOf<std::vector<std::string>>(value(key));
}
std::optional<std::string> UserDefaults::bytesValue(std::string_view key) const {
  const auto bytes = kindOf<DefaultsBytes>(value(key));
  if (!bytes)
    return std::nullopt;
  return bytes->bytes;
}

bool UserDefaults::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

namespace {

void requireFinite(const DefaultsValue &value) {
  if (const auto *number = std::get_if<double>(&value); number && !std::isfinite(*number))
    throw JsonEncodeError("Unable to encode a non-finite number in JSON.");
}

} // namespace

std::optional<std::string> UserDefaults::set(std::string_view key, DefaultsValue value) {
  requireFinite(value);
  const std::size_t size = entrySize(key, value);
  std::unique_lock lock(mutex_);
  const std::pair<std::string_view, std::size_t> changed[] = {{key, size}};
  if (auto refusal = refusalPastCapLocked(changed))
    return refusal;
  std::string name(key);
  unwritten_.insert_or_assign(name, generation_ + 1);
  entryBytes_.insert_or_assign(name, size);
  values_.insert_or_assign(std::move(name), std::move(value));
  persist(lock);
  return std::nullopt;
}

std::optional<std::string> UserDefaults::setValues(std::vector<std::pair<std::string, DefaultsValue>> values) {
  for (const auto &[key, value] : values)
    requireFinite(value);
  // Sized outside the lock: a large value costs its encoding once, and readers are not held up.
  // A key given twice counts once, with its last value.
  EntrySizes sizes;
  for (const auto &[key, value] : values)
    sizes.insert_or_assign(key, entrySize(key, value));
  std::vector<std::pair<std::string_view, std::size_t>> changed(sizes.begin(), sizes.end());
  std::unique_lock lock(mutex_);
  if (auto refusal = refusalPastCapLocked(changed))
    return refusal;
  const std::uint64_t generation = generation_ + 1;
  for (auto &[key, value] : values) {
    unwritten_.insert_or_assign(key, generation);
    entryBytes_.insert_or_assign(key, sizes.at(key));
    values_.insert_or_assign(std::move(key), std::move(value));
  }
  persist(lock);
  return std::nullopt;
}

void UserDefaults::remove(std::string_view key) {
  std::unique_lock lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end())
    return;
  unwritten_.insert_or_assign(std::string(key), generation_ + 1);
  entryBytes_.erase(it->first);
  values_.erase(it);
  persist(lock);
}

std::vector<std::string> UserDefaults::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(values_.size());
  for (const auto &[key, value] : values_)
    names.push_back(key);
  return names;
}

} // namespace lv
