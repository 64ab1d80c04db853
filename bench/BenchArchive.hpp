// The synthetic archives of the search and workbench benchmarks: seeded words, files and captures as the store lays them out.
#pragma once

#include "core/foundation/SelectionHash.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace lv::bench {

// Text and identifiers drawn from a word list with a fixed seed, so every run builds the same archive.
class BenchWords {
public:
  BenchWords(unsigned seed, std::span<const char *const> words) : random_(seed), words_(words) {}

  // Words until the text holds at least `bytes`; about one in forty ends a sentence and a line.
  std::string sentence(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
      text += words_[random_() % words_.size()];
      text += (random_() % 40 == 0) ? ".\n" : " ";
    }
    return text;
  }
  // An upper-case identifier in the UUID form.
  std::string id() {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-%04X-4%03X-A%03X-%012llX", static_cast<unsigned>(random_()),
                  static_cast<unsigned>(random_() & 0xFFFF), static_cast<unsigned>(random_() & 0xFFF),
                  static_cast<unsigned>(random_() & 0xFFF),
                  static_cast<unsigned long long>(random_()) * 65537ull & 0xFFFFFFFFFFFFull);
    return buffer;
  }
  std::mt19937 &random() { return random_; }

private:
  std::mt19937 random_;
  std::span<const char *const> words_;
};

// Writes the bytes as they are, making the folder first.
inline void writeBenchFile(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh folder "<stem>-XXXXXX" in the temporary folder; the archive stays there for the run.
inline std::filesystem::path benchArchiveFolder(std::string_view stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return std::filesystem::path(::mkdtemp(pattern.data()));
}

// One capture record, its frozen source written beside the archive in `folder` as the store's load
// expects (it hashes the source again); the title is the next forty bytes of words.
inline nlohmann::json benchCapture(BenchWords &words, const std::filesystem::path &folder, const std::string &id,
                                   const std::string &text, const std::string &source, const std::string &sourceURL,
                                   const char *retrievedAt) {
  writeBenchFile(folder / (id + ".source"), source);
  return {{"id", id},
          {"title", words.sentence(40)},
          {"sourceURL", sourceURL},
          {"retrievedAt", retrievedAt},
          {"sourceHash", sha256Hex(source)},
          {"text", text},
          {"textHash", sha256Hex(text)},
          {"storedSource", id + ".source"}};
}

// The workbench file around records already written as JSON text, one list joined with ",\n" each.
inline std::string benchWorkbenchDocument(const std::string &annotations, const std::string &captures,
                                          const std::string &events) {
  return "{\n\"annotations\" : [\n" + annotations + "\n],\n\"captures\" : [\n" + captures + "\n],\n\"events\" : [\n" +
         events + "\n],\n\"feeds\" : [],\n\"hits\" : [],\n\"rules\" : [],\n\"version\" : 1\n}\n";
}

} // namespace lv::bench
