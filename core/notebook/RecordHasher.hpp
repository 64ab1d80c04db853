// Field-by-field hashing for the notebook's value records, consistent with their defaulted ==.
#pragma once

#include "core/settings/HashCombine.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// Folds fields in declaration order. 0 and -0 compare equal, so they hash alike; an optional's
// presence is folded in so that an absent value never hashes like an empty one.
class NotebookRecordHasher {
public:
  NotebookRecordHasher &add(const std::string &text) { return fold(std::hash<std::string>{}(text)); }
  NotebookRecordHasher &add(double number) { return fold(std::hash<double>{}(number == 0 ? 0.0 : number)); }
  NotebookRecordHasher &add(std::int64_t number) { return fold(std::hash<std::int64_t>{}(number)); }
  NotebookRecordHasher &add(bool flag) { return fold(flag ? 1u : 2u); }
  NotebookRecordHasher &add(std::size_t precomputed) { return fold(precomputed); }

  template <class T> NotebookRecordHasher &add(const std::optional<T> &value) {
    fold(value ? 1u : 0u);
    return value ? add(*value) : *this;
  }
  template <class T> NotebookRecordHasher &add(const std::vector<T> &values) {
    fold(values.size());
    for (const T &value : values)
      add(value);
    return *this;
  }
  NotebookRecordHasher &add(const std::map<std::string, std::string> &values) {
    fold(values.size());
    for (const auto &[key, value] : values)
      add(key).add(value);
    return *this;
  }
  template <class T>
    requires requires(const T &value) { std::hash<T>{}(value); }
  NotebookRecordHasher &add(const T &value) {
    return fold(std::hash<T>{}(value));
  }

  std::size_t value() const { return seed_; }

private:
  NotebookRecordHasher &fold(std::size_t next) {
    seed_ = hashCombine(seed_, next);
    return *this;
  }
  std::size_t seed_ = 0;
};

} // namespace lv
