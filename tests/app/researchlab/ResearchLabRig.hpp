// The research lab screen on the coordinator rig: a scripted on-device model, scripted file panels,
// saved runs and the notebook in a temporary data folder shared by the whole test program.
#pragma once

#include "app/researchlab/ResearchLabController.hpp"
#include "app/researchlab/ResearchNotebookView.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRunStore.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"
#include "tests/app/selection/SelectionLabRig.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace lv::testing {

// XDG_DATA_HOME points at one scratch folder before anything reads it: the process's notebook store
// is made once, at its first use.
inline const std::filesystem::path &labDataHome() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-research-lab-XXXXXX").string();
    const std::filesystem::path made = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", made.c_str(), 1);
    return made;
  }();
  return home;
}

inline std::filesystem::path labNotebookFile() { return labDataHome() / "Lumbrevault" / "research-notebook.json"; }
inline std::filesystem::path labRunFolder() { return labDataHome() / "Lumbrevault" / "selection-runs"; }

// A saved run of hand-made snapshots with a UUID made from `number`. A run needs five tickers at
// least, so fillers ("ZZA", "ZZB", ...) follow the given ones.
inline SelectionRun labSavedRun(int number, std::vector<std::string> tickers, const std::string &question,
                                const std::string &createdAt = "2024-06-01T00:00:00Z") {
  for (char filler = 'A'; tickers.size() < 5; ++filler)
    tickers.push_back(std::string("ZZ") + filler);
  std::vector<SelectionSnapshot> snapshots;
  for (const std::string &ticker : tickers)
    snapshots.push_back(labSnapshot(ticker, 0.1, "2024-05-01"));
  SelectionRequest request = labRequest(std::move(tickers));
  request.question = question;
  char id[40];
  std::snprintf(id, sizeof id, "0A0B0C0D-0000-4000-8000-%012d", number);
  return SelectionEngine::run(request, snapshots, id, *parseIso8601(createdAt), false);
}

struct ResearchLabRig {
  test::ScriptedModelRuntime model;
  CoordinatorRig base;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::shared_ptr<RecordingUrlOpener> links = std::make_shared<RecordingUrlOpener>();
  std::unique_ptr<AppCoordinator> coordinator;

  ResearchLabRig() {
    std::error_code ignored;
    std::filesystem::remove(labNotebookFile(), ignored);
    std::filesystem::remove_all(labRunFolder(), ignored);
    base.inference = std::make_shared<NativeInferenceServer>(*base.http, model, MLXRuntimeProfile::forPhysicalMemory(16ull << 30),
                                                             "https://models.invalid", base.folder.path / "models");
    AppDependencies deps = base.dependencies();
    deps.fileDialogs = dialogs;
    deps.urlOpener = links;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }

  // A new coordinator over the same seams and files, as after quitting and launching again.
  void restart() {
    coordinator.reset();
    AppDependencies deps = base.dependencies();
    deps.fileDialogs = dialogs;
    deps.urlOpener = links;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }

  void save(const SelectionRun &run) { SelectionRunStore(labRunFolder()).save(run); }

  // A shown screen whose first reload has finished.
  std::unique_ptr<ResearchNotebookView> screen() {
    auto view = std::make_unique<ResearchNotebookView>(*coordinator);
    view->resize(900, 700);
    view->show();
    settle();
    return view;
  }

  // Lets every spawned task of the coordinator end.
  void settle() {
    runUntil([&] { return coordinator->tasks().activeCount() == 0; });
    drainEvents();
  }
};

// The control a reader finds by its title: a button's text, or a field's or picker's accessible name.
template <class Control> Control *labControl(QWidget &root, const QString &title) {
  for (Control *control : root.findChildren<Control *>()) {
    if (control->accessibleName() == title)
      return control;
    if constexpr (std::is_base_of_v<QAbstractButton, Control>)
      if (control->text() == title)
        return control;
  }
  ADD_FAILURE() << "no control titled " << title.toStdString();
  return nullptr;
}

// Types as a user would: one-line fields announce the edit, multi-line fields their change.
inline void typeInto(QWidget &root, const QString &title, const QString &text) {
  for (QLineEdit *field : root.findChildren<QLineEdit *>()) {
    if (field->accessibleName() != title)
      continue;
    field->setText(text);
    emit field->textEdited(text);
    return;
  }
  if (QPlainTextEdit *area = labControl<QPlainTextEdit>(root, title))
    area->setPlainText(text);
}

inline void pick(QWidget &root, const QString &title, const QString &item) {
  QComboBox *picker = labControl<QComboBox>(root, title);
  const int index = picker->findText(item);
  ASSERT_GE(index, 0) << "no item " << item.toStdString() << " in " << title.toStdString();
  picker->setCurrentIndex(index);
}

inline QStringList itemsOf(QWidget &root, const QString &title) {
  QComboBox *picker = labControl<QComboBox>(root, title);
  QStringList items;
  for (int index = 0; index < picker->count(); ++index)
    items.push_back(picker->itemText(index));
  return items;
}

} // namespace lv::testing
