// The research lab's operations: reload, the decision and observation saves, factor experiments,
// the export and the agent investigation, each run off the GUI thread on the coordinator's tasks.
#include "app/researchlab/ResearchLabController.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FailureText.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/llm/MLXBackend.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/notebook/PaperSelectionFollowUp.hpp"
#include "core/notebook/ResearchAgentCoordinator.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <QPointer>

#include <exception>
#include <map>
#include <utility>

namespace lv {

// What the operations share with their work off the GUI thread; it keeps the seams alive.
struct ResearchLabServices {
  // Work is sent to background tasks with shared services and copied inputs, and its results are
  // stored in the controller once the coroutine resumes. Each coroutine holds the controller
  // through a QPointer and tests it again after waiting, since the controller may be destroyed
  // meanwhile. Saves go through perform(), which clears the error, runs the work, calls the
  // success hook and then reloads the notebook and the runs. An investigation has its own path: it
  // works on a snapshot taken at the start and adds its report to the unsaved list that
  // saveDecision() later copies into a thesis.
  ResearchLabServices(ResearchNotebookStore &store, std::filesystem::path runFolder, const AppDependencies &deps)
      : notebook(store), runStore(std::move(runFolder)), http(deps.http), wall(deps.wallClock),
        steady(deps.steadyClock), defaults(deps.defaults), inference(deps.inferenceServer),
        research(deps.researchService) {}

  // Held by reference, unlike the shared pointers below, so the store's owner must keep it alive
  // for as long as any task may still use these services.
  ResearchNotebookStore &notebook;
  SelectionRunStore runStore;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<const WallClock> wall;
  std::shared_ptr<const SteadyClock> steady;
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<NativeInferenceServer> inference;
  std::shared_ptr<NativeResearchService> research;
};

// Everything an investigation takes at the press; later edits of the screen do not reach it.
struct ResearchLabController::Investigation {
  std::shared_ptr<ResearchLabServices> services;
  SelectionRun run;
  std::string ticker;
  std::string provider;
  std::string key;
};

namespace {

constexpr double kLabInvestigationSeconds = 120;
constexpr double kLabLocalTemperature = 0.1;

// The budget of an investigation is timed on the real steady clock; nothing else waits on it.
const WaitingSteadyClock &labAgentClock() {
  static const SystemWaitingSteadyClock clock;
  return clock;
}

ChatMessageList labChatMessages(const std::vector<AgentChatMessage> &messages) {
  ChatMessageList list;
  list.reserve(messages.size());
  for (const AgentChatMessage &message : messages)
    list.push_back({{"role", message.role}, {"content", message.content}});
  return list;
}

} // namespace

// The cloud provider gets its fixed model name whatever is loaded locally. Any other provider
// string counts as local and uses the loaded name, or the unnamed-model constant when there is
// none.
std::string labInvestigationModel(const std::string &provider, const std::optional<std::string> &loadedModel) {
  if (provider == kLabCloudProvider)
    return kLabCloudModel;
  return loadedModel.value_or(kLabUnnamedLocalModel);
}

ResearchLabController::ResearchLabController(AppCoordinator &coordinator, ResearchNotebookStore &notebook,
                                             std::filesystem::path runFolder, QObject *parent)
    : QObject(parent), coordinator_(coordinator) {
  services_ = std::make_shared<ResearchLabServices>(notebook, std::move(runFolder), coordinator.dependencies());
}

// Only the task last started by reload() is cancelled here. The other coroutines find their
// QPointer empty when they resume and stop without touching the controller.
ResearchLabController::~ResearchLabController() { startTask_.cancel(); }

// The pointer refers to an element of `runs` and becomes invalid when reloading() replaces that
// vector, so background work must copy the run instead of keeping the pointer. It is null when no
// run has the chosen id.
const SelectionRun *ResearchLabController::run() const {
  for (const SelectionRun &candidate : runs)
    if (candidate.id == runID)
      return &candidate;
  return nullptr;
}

void ResearchLabController::setError(std::optional<std::string> text) {
  error = std::move(text);
  emit changed();
}

void ResearchLabController::chooseRun(const std::string &id) {
  if (id == runID)
    return;
  // Set before run() is called, because run() looks up the new id. An unknown id is still stored,
  // and leaves the ticker and question empty.
  runID = id;
  const SelectionRun *chosen = run();
  ticker = chosen && !chosen->request.tickers.empty() ? chosen->request.tickers.front() : std::string();
  question = chosen ? chosen->request.question : std::string();
  // Unsaved reports belong to the previous run, and saveDecision() would otherwise attach them to
  // a thesis about the new one.
  reports.clear();
  ++reportsGeneration;
  emit changed();
}

TaskHandle ResearchLabController::reload() {
  startTask_ = coordinator_.tasks().spawn(reloading(QPointer<ResearchLabController>(this), services_));
  return startTask_;
}

// The notebook and the runs are read in two steps, each published with its own signal. A failure
// reading the notebook ends the reload, while a failure reading the runs leaves the fresh archive
// in place with the old runs. The parameters are taken by value because the coroutine outlives the
// call that started it.
Async<void> ResearchLabController::reloading(QPointer<ResearchLabController> self,
                                             std::shared_ptr<ResearchLabServices> services) {
  if (!self)
    co_return;
  TaskScope &tasks = self->coordinator_.tasks();
  // The readers capture the services and not the controller, which belongs to the GUI thread and
  // may be gone while they run.
  const auto readNotebook = [services] { return services->notebook.load(); };
  const auto readRuns = [services] { return services->runStore.load(); };
  ResearchNotebookArchive loaded;
  try {
    loaded = co_await tasks.background(readNotebook);
  } catch (...) {
    if (self)
      self->setError(failureText(std::current_exception(), "Unknown error."));
    co_return;
  }
  if (!self)
    co_return;
  self->archive = std::move(loaded);
  // Raised after the archive is replaced and before the signal, so a listener comparing
  // generations rebuilds from the new data.
  ++self->archiveGeneration;
  emit self->changed();
  std::vector<SelectionRun> saved;
  try {
    saved = co_await tasks.background(readRuns);
  } catch (...) {
    if (self)
      self->setError(failureText(std::current_exception(), "Unknown error."));
    co_return;
  }
  if (!self)
    co_return;
  self->runs = std::move(saved);
  ++self->runsGeneration;
  emit self->changed();
}

TaskHandle ResearchLabController::perform(LabWork work, std::function<void()> onSuccess) {
  return coordinator_.tasks().spawn(performing(QPointer<ResearchLabController>(this), services_, std::move(work), std::move(onSuccess)));
}

Async<void> ResearchLabController::performing(QPointer<ResearchLabController> self,
                                              std::shared_ptr<ResearchLabServices> services, LabWork work,
                                              std::function<void()> onSuccess) {
  if (!self)
    co_return;
  // Clears the message of an earlier operation before the work starts, so an error seen afterwards
  // comes from this operation or its reload.
  self->setError(std::nullopt);
  TaskScope &tasks = self->coordinator_.tasks();
  try {
    co_await tasks.background(work);
  } catch (...) {
    if (self)
      self->setError(failureText(std::current_exception(), "Unknown error."));
    co_return;
  }
  if (!self)
    co_return;
  // Runs only after the work succeeded, and before the reload, so state it sets, such as a new
  // protocol id, is in place when the reload signals its change.
  if (onSuccess)
    onSuccess();
  co_await reloading(self, std::move(services));
}

namespace {

// Turns a failed precondition into work that throws. The message then takes the same route as a
// real failure, after performing() has cleared the old error, and the caller still gets a task
// handle. The success hook and the reload are skipped.
ResearchLabController::LabWork failingLabWork(std::string message) {
  return [message = std::move(message)] { throw SelectionError::invalid(message); };
}

} // namespace

TaskHandle ResearchLabController::saveDecision() {
  const SelectionRun *chosen = run();
  if (chosen == nullptr)
    return perform(failingLabWork("Choose a frozen run first."));
  if (conclusion.empty() || invalidation.empty())
    return perform(failingLabWork("Document a conclusion and invalidation condition."));
  ResearchThesis thesis;
  thesis.id = uuidUpper();
  thesis.createdAt = formatIso8601(services_->wall->now());
  thesis.question = question;
  thesis.mode = "selection";
  // The universe and run id come from the chosen run, while the question is the controller's own
  // field, which chooseRun() fills from the run.
  thesis.universe = chosen->request.tickers;
  thesis.selectionRunID = chosen->id;
  thesis.conclusion = conclusion;
  thesis.counterEvidence = objection;
  thesis.invalidation = invalidation;
  thesis.action = action;
  thesis.status = "documented hypothesis";
  thesis.reports = reports;
  const std::shared_ptr<ResearchLabServices> services = services_;
  // The thesis is complete before the task starts, so edits made while it is being saved do not
  // change what is stored.
  return perform([services, thesis = std::move(thesis)] { services->notebook.saveThesis(thesis); });
}

TaskHandle ResearchLabController::recordObservation() {
  const SelectionRun *chosen = run();
  if (chosen == nullptr)
    return perform(failingLabWork("Choose a saved run."));
  const std::shared_ptr<ResearchLabServices> services = services_;
  // The run is copied by value, since a reload could replace `runs` while the observation is being
  // evaluated.
  return perform([services, chosenRun = *chosen, chosenTicker = ticker] {
    // A fresh client per observation: its answer cache starts empty.
    NativeMarketDataService market(*services->http, *services->wall, *services->steady, *services->defaults);
    PaperSelectionFollowUp followUp(market);
    const PaperObservation observation = followUp.evaluate(chosenRun, chosenTicker, services->wall->now());
    services->notebook.addObservation(observation);
  });
}

TaskHandle ResearchLabController::freezeProtocol() {
  const SelectionRun *chosen = run();
  if (chosen == nullptr)
    return perform(failingLabWork("Choose the universe from a saved run."));
  FactorResearchProtocol protocol;
  protocol.id = uuidUpper();
  protocol.createdAt = formatIso8601(services_->wall->now());
  protocol.hypothesis = hypothesis;
  protocol.factor = factor;
  protocol.universe = chosen->request.tickers;
  protocol.trainEnd = trainEnd;
  protocol.validationEnd = validationEnd;
  protocol.testEnd = testEnd;
  // These limits are fixed here for each new protocol and are not read from the form, unlike the
  // dates and evidence fields around them.
  protocol.minimumRankIC = 0.05;
  protocol.maxTrials = 10;
  protocol.dataSource = dataSource;
  protocol.dataRightsEvidence = rights;
  protocol.pointInTimeEvidence = pit;
  const std::shared_ptr<ResearchLabServices> services = services_;
  const QPointer<ResearchLabController> self(this);
  // The id must be copied before the next statement moves the protocol away. The success hook
  // needs it to select the protocol once it is registered.
  const std::string id = protocol.id;
  return perform([services, protocol = std::move(protocol)] { services->notebook.registerProtocol(protocol); },
                 [self, id] {
                   if (self)
                     self->protocolID = id;
                 });
}

TaskHandle ResearchLabController::importRows(const std::filesystem::path &path) {
  const std::shared_ptr<ResearchLabServices> services = services_;
  // Protocol id and split are copied at the call, so changing a picker while a large file is being
  // read does not redirect the evaluation. If decoding throws, evaluate() is not reached.
  return perform([services, path, chosenProtocol = protocolID, chosenSplit = split] {
    // The rows file has no size limit: point-in-time datasets are large by nature.
    const auto rows = decodeImportOfAnySize(path, [](const std::string &text) { return decodeJsonText<std::vector<FactorEvaluationRow>>(text); });
    services->notebook.evaluate(chosenProtocol, rows, chosenSplit);
  });
}

void ResearchLabController::exportNotebook(const std::filesystem::path &path) {
  try {
    // Writes the archive held in memory, as of the last reload, and does so on the calling thread
    // instead of through perform(). A successful export therefore neither clears an earlier error
    // nor starts a reload.
    writeFileAtomically(path, SelectionHash::data(toJson(archive)));
  } catch (const std::exception &failure) {
    setError(failure.what());
  }
}

void ResearchLabController::investigate() {
  const SelectionRun *chosen = run();
  // Unlike the saves, this returns without a message when no run is chosen or an investigation is
  // already going.
  if (chosen == nullptr || investigating_)
    return;
  auto request = std::make_shared<Investigation>(
      Investigation{services_, *chosen, ticker, provider, coordinator_.settingsStore.secrets().openAIKey});
  // Raised before the task is spawned, so a second call made while the first is under way returns
  // at the check above.
  investigating_ = true;
  investigation_ = coordinator_.tasks().spawn(investigating(QPointer<ResearchLabController>(this), std::move(request)));
  emit changed();
}

// Only asks the task to stop. investigating_ is lowered by the coroutine when it finishes, not
// here.
void ResearchLabController::cancelInvestigation() { investigation_.cancel(); }

Async<void> ResearchLabController::investigating(QPointer<ResearchLabController> self,
                                                 std::shared_ptr<Investigation> request) {
  if (!self)
    co_return;
  TaskScope &tasks = self->coordinator_.tasks();
  self->setError(std::nullopt);
  const bool cloud = request->provider == kLabCloudProvider;
  const auto readStatus = [request] { return request->services->inference->status(); };
  std::optional<AgentResearchReport> report;
  std::optional<std::string> failure;
  try {
    // Checked before the server is asked for its status, so a cloud request without a key fails at
    // once. A local request ignores the key.
    if (cloud && request->key.empty())
      throw SelectionError::invalid("Configure an OpenAI key or use a loaded local model.");
    const InferenceServerStatus status = co_await tasks.background(readStatus);
    if (!cloud && !status.isModelReady)
      throw InferenceError::modelNotLoaded();
    // The model name is settled once from this status and handed to the investigation with the
    // run. The provider choice is captured too, so a later change on the screen cannot switch it
    // midway.
    const auto runAgents = [request, cloud, model = labInvestigationModel(request->provider, status.modelName)](
                               const CancelToken &token) {
      // Adapts one chat call to the chosen provider: the cloud call names the model and passes the
      // key, while the local call passes a temperature of 0.1. Both receive the cancel token given
      // for that call, so a stop request can reach a running completion.
      const AgentCompletion completion = [request, cloud](const std::vector<AgentChatMessage> &messages,
                                                          int maxTokens, const CancelToken &cancel) {
        const ChatMessageList list = labChatMessages(messages);
        if (cloud)
          return request->services->research->openAICompletion(list, request->key, kLabCloudModel, maxTokens,
                                                               &cancel);
        return request->services->inference->chatCompletion(list, kLabLocalTemperature, maxTokens, &cancel);
      };
      return ResearchAgentCoordinator(labAgentClock(), *request->services->wall)
          .investigate(request->run, request->ticker, model, kLabInvestigationSeconds, completion, &token);
    };
    report = co_await tasks.background(runAgents);
  } catch (...) {
    // The failure is kept instead of reported here, so that success and failure both pass through
    // the code below that lowers investigating_.
    failure = failureText(std::current_exception(), "Unknown error.");
  }
  if (!self)
    co_return;
  // Lowered before either signal is emitted, so listeners already see the investigation as
  // finished.
  self->investigating_ = false;
  if (failure) {
    self->setError(std::move(failure));
    co_return;
  }
  // A report about a run that is no longer chosen would be saved with a thesis about another run.
  if (self->runID == request->run.id) {
    // The report is present here, since a failure has already returned above.
    self->reports.push_back(std::move(*report));
    ++self->reportsGeneration;
  }
  emit self->changed();
}

} // namespace lv
