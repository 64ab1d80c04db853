// The research lab screen's state and operations: the notebook as last loaded, the saved runs, the
// decision form, the agent reports and the factor experiment form.
#pragma once

#include "app/core/Async.hpp"
#include "core/notebook/ResearchNotebookRecords.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class AppCoordinator;
class ResearchNotebookStore;
struct ResearchLabServices;

inline constexpr const char *kLabCloudProvider = "OpenAI";
inline constexpr const char *kLabLocalProvider = "Local MLX";
inline constexpr const char *kLabCloudModel = "gpt-4.1-mini";
inline constexpr const char *kLabUnnamedLocalModel = "unknown local model";

// One per screen, on the GUI thread. The screen's widgets edit the plain fields directly and call
// notify() when an edit changes what other controls show; they re-read everything on changed().
// Operations run on the coordinator's task scope and hold this object weakly, so a result that
// arrives after the screen closed is dropped. No operation throws: failures land in `error`.
class ResearchLabController final : public QObject {
  Q_OBJECT

public:
  // The notebook must outlive every operation (the process's shared store does); the run store is
  // this screen's own, on `runFolder`.
  ResearchLabController(AppCoordinator &coordinator, ResearchNotebookStore &notebook, std::filesystem::path runFolder,
                        QObject *parent = nullptr);
  ~ResearchLabController() override;

  ResearchNotebookArchive archive;
  std::vector<SelectionRun> runs;
  std::string runID;
  std::string ticker;
  std::string question;
  std::string conclusion;
  std::string objection;
  std::string invalidation;
  std::string action = "Observe";
  std::string provider = kLabLocalProvider;
  std::vector<AgentResearchReport> reports;
  std::optional<std::string> error;
  std::string hypothesis;
  SelectionFactor factor = SelectionFactor::quality;
  std::string trainEnd = "2020-12-31";
  std::string validationEnd = "2023-12-31";
  std::string testEnd = "2025-12-31";
  std::string dataSource;
  std::string rights;
  std::string pit;
  std::string protocolID;
  std::string split = "train";

  // Bumped when `archive`, `runs` or `reports` is replaced, so widgets rebuild only what changed.
  std::uint64_t archiveGeneration = 0;
  std::uint64_t runsGeneration = 0;
  std::uint64_t reportsGeneration = 0;

  // The run whose id is `runID`, or null.
  const SelectionRun *run() const;
  // While an investigation runs (until it has published its outcome).
  bool isInvestigating() const { return investigating_; }
  AppCoordinator &coordinator() const { return coordinator_; }

  void notify() { emit changed(); }
  // The run picker: sets `runID` and, when it differs, the company and question from the run and
  // no reports.
  void chooseRun(const std::string &id);

  // Reloads the notebook, then the runs; a failure sets `error` and keeps what was shown.
  TaskHandle reload();
  // Clears `error`, runs `work` off the GUI thread, then `onSuccess` here and a reload; a failure
  // sets `error` instead. Presses are not serialised: each starts its own task.
  using LabWork = std::function<void()>;
  TaskHandle perform(LabWork work, std::function<void()> onSuccess = {});

  TaskHandle saveDecision();
  TaskHandle recordObservation();
  TaskHandle freezeProtocol();
  // Evaluates the rows of the file at `path` under the chosen protocol and split.
  TaskHandle importRows(const std::filesystem::path &path);
  // Writes the notebook as last loaded to `path` atomically; a failure sets `error`.
  void exportNotebook(const std::filesystem::path &path);

  // Starts the investigation of the chosen run and company; nothing without a run or while one runs.
  void investigate();
  // Asks the running investigation to stop; it ends with its cancellation failure.
  void cancelInvestigation();

signals:
  void changed();

private:
  struct Investigation;
  static Async<void> reloading(QPointer<ResearchLabController> self, std::shared_ptr<ResearchLabServices> services);
  static Async<void> performing(QPointer<ResearchLabController> self, std::shared_ptr<ResearchLabServices> services,
                                LabWork work, std::function<void()> onSuccess);
  static Async<void> investigating(QPointer<ResearchLabController> self, std::shared_ptr<Investigation> request);
  void setError(std::optional<std::string> text);

  AppCoordinator &coordinator_;
  std::shared_ptr<ResearchLabServices> services_;
  TaskHandle startTask_;
  TaskHandle investigation_;
  bool investigating_ = false;
};

// "gpt-4.1-mini" for the cloud provider; otherwise the loaded model's name or "unknown local model".
std::string labInvestigationModel(const std::string &provider, const std::optional<std::string> &loadedModel);

} // namespace lv
