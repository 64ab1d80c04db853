// The research service: the run pipeline, the run archive with its legacy migration and the cloud client.
#pragma once

#include "core/foundation/FileStamp.hpp"

#include "core/llm/MLXBackend.hpp"
#include "core/research/NativeResearchError.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class HttpClient;
class NativeInferenceServer;
class NativeMarketDataService;
class ReadOnlyFile;
class UserDefaults;
class WallClock;

inline constexpr const char *kResearchArchiveFileName = "research-runs.json";
inline constexpr const char *kDefaultChatCompletionsOrigin = "https://api.openai.com";
inline constexpr const char *kDefaultQuotePageBase = "https://finance.yahoo.com";
inline constexpr const char *kNativeMLXModelIDDefaultsKey = "nativeMLXModelID";
inline constexpr const char *kChatCompletionsOriginDefaultsKey = "research.chatCompletionsOrigin";
inline constexpr const char *kCloudResearchModel = "gpt-4.1-mini";

// The outside addresses the service talks to; both are settings. A chat-completions origin stored under
// kChatCompletionsOriginDefaultsKey in the service's defaults stands in for the one given here.
struct ResearchServiceSettings {
  std::string chatCompletionsOrigin = kDefaultChatCompletionsOrigin;   // https://host[:port]
  std::string quotePageBase = kDefaultQuotePageBase;                   // scheme and host of the quote-history page
};

// What a model reply must hold.
struct ModelObservation {
  std::string summary;
  std::vector<std::string> observations;
  std::vector<std::string> limitations;
  bool operator==(const ModelObservation &) const = default;
};

// The on-device model reading one ticker's prompt: `read` of its `total` tokens so far.
struct PromptReading {
  std::string ticker;
  std::size_t read = 0;
  std::size_t total = 0;
};
using PromptReadingHandler = std::function<void(const PromptReading &)>;

class NativeResearchService {
public:
  // `folder` holds "research-runs.json" (absent: applicationSupportDirectory(), resolved at first
  // use); `legacyDatabase` absent: ~/.quillmerek/quillmerek.sqlite3. `defaults` gives the chosen
  // on-device model and may be null. Creating the service touches no file.
  NativeResearchService(HttpClient &session, const WallClock &clock, const UserDefaults *defaults,
                        std::optional<std::filesystem::path> folder = std::nullopt,
                        std::optional<std::filesystem::path> legacyDatabase = std::nullopt,
                        ResearchServiceSettings settings = {});
  NativeResearchService(const NativeResearchService &) = delete;
  NativeResearchService &operator=(const NativeResearchService &) = delete;

  // The one instance of the application: default locations, the shared HTTP client, the system clock
  // and the standard defaults suite.
  static NativeResearchService &shared();

  // One research run over the basket, appended to the archive before it is returned. A ticker
  // without prices to brief (no usable candles, an answer for another symbol, fewer than two in the
  // dates) is left out with a note naming it and why; when no ticker is left, a one-ticker basket
  // fails with that ticker's error and a larger one with noMarketData naming them all. Throws
  // NativeResearchError, InferenceError, the market data client's and the model's errors, the
  // archive's file and decoding errors, and ResearchCancelled when `cancel` fires at a check.
  // `onPromptReading` sees the on-device model's progress through each prompt, on the calling thread.
  ResearchResponse run(const ResearchRequest &request, NativeMarketDataService &marketData, NativeInferenceServer &inference,
                       const std::string &openAIKey, const CancelToken *cancel = nullptr,
                       const PromptReadingHandler &onPromptReading = {});

  // Every archived run, newest first, after the one-time legacy migration.
  std::vector<RunSummary> runs();
  // The same without attempting the migration.
  std::vector<RunSummary> nativeRuns();
  // The run with that id, migrating the legacy runs once on a miss; missingRun when none.
  RunDetail detail(const std::string &runID);
  // Appends the details whose ids are not archived yet (first of repeats); writes the file even when
  // nothing was added.
  void importRuns(const std::vector<RunDetail> &details);
  // Rows of the last legacy migration that could not be decoded and were left out.
  std::vector<std::string> skippedLegacyRows() const;

  // The first choice's text of one chat-completions request. The key is trimmed; a blank key or one
  // holding control characters is refused with missingAPIKey before any header is built, and the key
  // never appears in an error text or log. Throws modelServiceRefused outside 2xx ("OpenAI refused the
  // API key (HTTP 401): " and OpenAI's own message, when its body holds one), invalidModelOutput("OpenAI
  // returned no text"), unavailable("OpenAI endpoint configuration"),
  // HttpError and the JSON kit's errors unchanged.
  std::string openAICompletion(const ChatMessageList &messages, const std::string &key, const std::string &model,
                               int maxTokens, const CancelToken *cancel = nullptr);

  // The user prompt of one ticker from its kept candles; noMarketData when the sample (last 30) has
  // fewer than 2 candles or a close that is not a positive finite number.
  static std::string marketContext(const std::string &ticker, const std::vector<MarketCandle> &candles);
  // The price-brief request of one ticker as a run sends it: the system text, then marketContext().
  static ChatMessageList priceBriefMessages(const std::string &ticker, const std::vector<MarketCandle> &candles);
  // A reply to its object: a "```" fence is removed; invalidModelOutput with a 600-character preview
  // when the JSON or any of its three parts is missing or blank.
  static ModelObservation parseObservation(std::string_view reply);

  std::filesystem::path archiveFile() const;

  ~NativeResearchService();

private:
  struct ArchiveIndex;
  // The archive opened, with archiveIndex_ describing that very file (read anew unless its witness
  // vouches for what was read before); nothing when there is no file. Throws the read and decoding
  // errors of the archive's outline and version.
  std::optional<ReadOnlyFile> openArchiveLocked() const;
  // Every run's id, or the decoding error of the first run that cannot be read.
  std::set<std::string> archivedIdsLocked() const;
  // The one place the archive is written: the runs' texts put after the stored ones, which are
  // copied through from `kept` as they are. `imported`: the user's imports are held to their share
  // of the cap, so the runs the program finishes still find room in an archive the user filled.
  void writeArchive(const std::vector<StoredResearchRun> &added, const ReadOnlyFile *kept, bool imported = false) const;
  void appendLocked(const StoredResearchRun &run);
  void importLocked(const std::vector<RunDetail> &details);
  void migrateLegacyIfNeededLocked();
  std::vector<RunSummary> summariesLocked() const;

  HttpClient &session_;
  const WallClock &clock_;
  const UserDefaults *defaults_;
  std::optional<std::filesystem::path> folder_;
  std::filesystem::path legacyDatabase_;
  ResearchServiceSettings settings_;

  mutable std::mutex archiveMutex_;   // one read-change-write of the archive at a time; never across a request
  mutable std::unique_ptr<ArchiveIndex> archiveIndex_; // where each run lies in the file and its list entry, under archiveMutex_
  bool legacyImportChecked_ = false;
  std::vector<std::string> skippedLegacyRows_;
};

// The accepted origin without a trailing slash: https://host[:port], or http only for 127.0.0.1.
std::optional<std::string> acceptedChatCompletionsOrigin(std::string_view origin);

} // namespace lv
