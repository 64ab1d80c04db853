// The scenario store: no published fields yet, created, injected and forwarded like the others.
#pragma once

#include "app/core/ObservableStore.hpp"

namespace lv {

class ScenarioStore final : public ObservableStore {
public:
  using ObservableStore::ObservableStore;
};

} // namespace lv
