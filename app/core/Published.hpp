// One published field of an observable store: reads are plain, every write announces one change.
#pragma once

#include "app/core/ObservableStore.hpp"

#include <cstdint>
#include <functional>
#include <utility>

namespace lv {

// A write is a plain replacement, announced even when the value did not change. The optional
// observer runs after the announcement, on every write (the research draft persists this way).
template <class T> class Published {
public:
  Published(ObservableStore &owner, T initial, std::function<void()> afterWrite = {})
      : owner_(owner), value_(std::move(initial)), afterWrite_(std::move(afterWrite)) {}
  Published(const Published &) = delete;
  Published &operator=(const Published &) = delete;

  const T &operator()() const { return value_; }
  // How many writes it has taken: a reader that saw the same count may skip what it derives.
  std::uint64_t writes() const { return writes_; }

  void set(T value) {
    value_ = std::move(value);
    written();
  }

  // Edits the value in place as a single write: `store.notes.modify([](auto &notes) { notes.push_back(line); })`.
  template <class Edit> void modify(Edit &&edit) {
    std::forward<Edit>(edit)(value_);
    written();
  }

private:
  void written() {
    ++writes_;
    owner_.announceChange();
    if (afterWrite_)
      afterWrite_();
  }

  ObservableStore &owner_;
  T value_;
  std::function<void()> afterWrite_;
  std::uint64_t writes_ = 0;
};

} // namespace lv
