// The archive files as the search reads them until each owner's store serves its records itself.
#include "core/search/ArchiveFileSources.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/JsonTextScanner.hpp"
#include "core/foundation/LoadedFile.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lv {

namespace {

void checkCancel(const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw ArchiveSearchCancelled();
}

std::string memberPath(const std::string &parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string elementPath(const std::string &parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

std::string requiredString(JsonTextScanner &scanner, const std::string &path) {
  if (scanner.peekValue() != '"')
    throw JsonDecodeError("string", path);
  return std::string(scanner.readString());
}

// One record object: where it lies in the text and the member texts the search reads.
struct RecordFields {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::array<std::optional<std::string>, 3> values;
};

RecordFields readRecord(JsonTextScanner &scanner, const std::string &path, std::initializer_list<std::string_view> keys) {
  RecordFields fields;
  if (scanner.peekValue() != '{')
    throw JsonDecodeError("object", path);
  fields.begin = scanner.offset();
  scanner.beginObject();
  std::string key;
  while (scanner.nextMember(key)) {
    const auto wanted = std::find(keys.begin(), keys.end(), key);
    if (wanted == keys.end()) {
      scanner.skipValue();
      continue;
    }
    fields.values[static_cast<std::size_t>(wanted - keys.begin())] = requiredString(scanner, memberPath(path, key));
  }
  fields.end = scanner.offset();
  std::size_t index = 0;
  for (const std::string_view name : keys) {
    if (!fields.values[index++])
      throw JsonDecodeError("string", memberPath(path, name));
  }
  return fields;
}

std::vector<RecordFields> readRecords(JsonTextScanner &scanner, const std::string &path,
                                      std::initializer_list<std::string_view> keys, const CancelToken *cancel) {
  if (scanner.peekValue() != '[')
    throw JsonDecodeError("array", path);
  std::vector<RecordFields> records;
  scanner.beginArray();
  while (scanner.nextElement()) {
    checkCancel(cancel);
    records.push_back(readRecord(scanner, elementPath(path, records.size()), keys));
  }
  return records;
}

std::string_view spanOf(std::string_view text, const RecordFields &fields) {
  return text.substr(fields.begin, fields.end - fields.begin);
}

void visitAll(std::string_view text, const std::vector<RecordFields> &records, ArchiveCategory category,
              const ArchiveVisitor &visit) {
  for (const RecordFields &fields : records)
    visit(ArchiveRecord{category, *fields.values[0], *fields.values[1], spanOf(text, fields)});
}

struct SavedRun {
  LoadedFile file;
  std::string id;
  std::string createdAt;
  std::string question;
};

SavedRun readRun(const std::filesystem::path &path) {
  SavedRun run{LoadedFile::open(path, archiveFileByteLimit()), {}, {}, {}};
  const std::string_view text = run.file.text();
  JsonTextScanner scanner(text);
  if (scanner.peekValue() != '{')
    throw JsonDecodeError("object", "");
  std::optional<std::string> id;
  std::optional<std::string> createdAt;
  std::optional<std::string> question;
  scanner.beginObject();
  std::string key;
  while (scanner.nextMember(key)) {
    if (key == "id") {
      id = requiredString(scanner, "id");
    } else if (key == "createdAt") {
      createdAt = requiredString(scanner, "createdAt");
    } else if (key == "request") {
      if (scanner.peekValue() != '{')
        throw JsonDecodeError("object", "request");
      question.reset();
      scanner.beginObject();
      while (scanner.nextMember(key)) {
        if (key == "question")
          question = requiredString(scanner, "request.question");
        else
          scanner.skipValue();
      }
    } else {
      scanner.skipValue();
    }
  }
  scanner.finish();
  if (!id)
    throw JsonDecodeError("string", "id");
  if (!createdAt)
    throw JsonDecodeError("string", "createdAt");
  if (!question)
    throw JsonDecodeError("string", "request.question");
  run.id = std::move(*id);
  run.createdAt = std::move(*createdAt);
  run.question = std::move(*question);
  return run;
}

} // namespace

void SelectionRunFolderSource::collect(const CancelToken *cancel, const ArchiveVisitor &visit) const {
  std::error_code error;
  if (!std::filesystem::exists(folder_, error)) {
    if (error)
      throw FileError("Could not read " + folder_.filename().string() + ".", folder_);
    return;
  }
  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator entries(folder_, error);
  if (error)
    throw FileError("Could not read " + folder_.filename().string() + ".", folder_);
  for (const auto &entry : entries) {
    if (entry.path().extension() == ".json")
      files.push_back(entry.path());
  }
  std::vector<SavedRun> runs;
  runs.reserve(files.size());
  for (const auto &file : files) {
    checkCancel(cancel);
    runs.push_back(readRun(file));
  }
  std::stable_sort(runs.begin(), runs.end(), [](const SavedRun &a, const SavedRun &b) {
    if (a.createdAt != b.createdAt)
      return a.createdAt > b.createdAt;
    return a.id < b.id;
  });
  for (const SavedRun &run : runs)
    visit(ArchiveRecord{ArchiveCategory::selectionRuns, run.id, run.question, run.file.text()});
}

void MarketWorkspaceFileSource::collect(const CancelToken *cancel, const ArchiveVisitor &visit) const {
  const auto file = LoadedFile::openIfExists(file_, archiveFileByteLimit());
  if (!file)
    return;
  const std::string_view text = file->text();
  JsonTextScanner scanner(text);
  std::vector<RecordFields> workspaces = readRecords(scanner, "", {"id", "name"}, cancel);
  scanner.finish();
  std::set<std::string> seen;
  for (const RecordFields &fields : workspaces)
    if (!seen.insert(*fields.values[0]).second)
      throw NativeStrategyError::invalid("Duplicate workspace IDs.");
  visitAll(text, workspaces, ArchiveCategory::marketWorkspaces, visit);
}

} // namespace lv
