// The free ledger checks: the issuer's dividend declaration reconciled, then a persistent concentration alert.
#include "core/verify/NativeFreeVerification.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"
#include "core/sec/SECRequestThrottle.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace lv {

namespace {

constexpr const char *kIssuerBoundMessage = "Issuer request failed or exceeds bound";

NativePortfolioService isolatedFreeLedger(const VerificationSeams &seams, const std::filesystem::path &root,
                                          NativeMarketDataService &market) {
  LedgerSetup setup;
  setup.fileURL = root / "income.json";
  setup.legacyDatabaseURL = root / "absent.sqlite";
  setup.clock = &seams.wall;
  setup.quote = [&market](const std::string &ticker, bool intraday) {
    return NativePortfolioService::observedPrice(market, ticker, intraday);
  };
  return NativePortfolioService(setup);
}

// The page's body; a refused status, a failed transfer's bound or a longer body all read as one failure.
std::string issuerPage(HttpClient &http, const std::string &url) {
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  request.bodyCap = NativeFreeVerification::kIssuerPageByteBound;
  HttpResponse response;
  try {
    response = http.send(request);
  } catch (const HttpError &error) {
    if (error.failure == HttpFailure::bodyTooLarge)
      throw SelectionError::invalid(kIssuerBoundMessage);
    throw;
  }
  if (response.status != 200 || response.body.size() > NativeFreeVerification::kIssuerPageByteBound)
    throw SelectionError::invalid(kIssuerBoundMessage);
  return std::move(response.body);
}

// Every "<…>" with at least one character inside becomes one space; a "<" never closed stays as text.
// One pass: once no ">" follows, none follows any later "<" either.
std::string withoutTags(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find('<', at);
    const std::size_t close = open == std::string_view::npos ? open : html.find('>', open + 1);
    if (close == std::string_view::npos) {
      text.append(html.substr(at));
      break;
    }
    text.append(html.substr(at, open - at));
    if (close == open + 1) { // "<>" holds no tag
      text.append("<>");
    } else {
      text.push_back(' ');
    }
    at = close + 1;
  }
  return text;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The declaration's words; any run of white space stands between two of them. "Regular Cash" keeps its one space.
constexpr std::array<std::string_view, 11> kDeclarationWords{
    "July", "30,", "2026", "August", "10,", "2026", "August", "13,", "2026", "$0.27", "Regular Cash"};

// Each word starts with a non-space character, so skipping a whole run of spaces never needs to give any back:
// a start costs at most the length of the match it tries, and no attempt recurses.
bool declarationStartsAt(std::string_view text, std::size_t at) {
  for (std::size_t index = 0; index < kDeclarationWords.size(); ++index) {
    const std::string_view word = kDeclarationWords[index];
    if (text.substr(at, word.size()) != word)
      return false;
    at += word.size();
    if (index + 1 == kDeclarationWords.size())
      return true;
    const std::size_t spacesFrom = at;
    while (at < text.size() && isSpace(text[at]))
      ++at;
    if (at == spacesFrom)
      return false;
  }
  return true;
}

bool declaresTheDividend(const std::string &html) {
  const std::string text = withoutTags(html);
  const std::string_view first = kDeclarationWords.front();
  for (std::size_t at = text.find(first); at != std::string::npos; at = text.find(first, at + 1)) {
    if (declarationStartsAt(text, at))
      return true;
  }
  return false;
}

} // namespace

std::string NativeFreeVerification::dividend() const {
  const std::string url = seams_.issuerDividendPage;
  if (!urlParts(url))
    throw SelectionError::invalid("Invalid issuer URL");
  const std::string body = issuerPage(seams_.http, url);
  writeFileAtomically(root_ / "issuer-dividend-history.html", body);
  if (!isValidUtf8(body))
    throw SelectionError::invalid("Issuer HTML is not UTF-8");
  if (!declaresTheDividend(body))
    throw SelectionError::invalid("Expected historical issuer declaration not found; no dividend credited");

  NativeMarketDataService market(seams_.http, seams_.wall, seams_.steady);
  const MarketCandlesResponse history = market.candles("AAPL", "1d", 730);
  const bool exDateAgrees =
      history.currency == std::optional<std::string>("USD") && history.dividends &&
      std::any_of(history.dividends->begin(), history.dividends->end(), [](const MarketDividend &event) {
        return formatIso8601(event.date).starts_with("2026-08-10") && std::fabs(event.amount - 0.27) < 1e-8;
      });
  if (!exDateAgrees)
    throw SelectionError::invalid("Yahoo ex-date candidate does not agree with issuer declaration");
  const auto lotCandle = std::find_if(history.candles.begin(), history.candles.end(),
                                      [](const MarketCandle &candle) { return candle.date.starts_with("2026-08-03"); });
  const std::optional<Date> tradeDate = SelectionDates::parse("2026-08-03");
  if (lotCandle == history.candles.end() || !tradeDate)
    throw SelectionError::invalid("Historical trade close missing");

  NativePortfolioService ledger = isolatedFreeLedger(seams_, root_, market);
  ledger.createPortfolio("Packaged free-source validation", 50000, SelectionDates::parse("2026-08-01"));
  ledger.recordHolding("AAPL", 10, lotCandle->close, *tradeDate, "Observed historical close; isolated paper validation");
  const double cashBefore = ledger.portfolio().cash;
  const DividendDeclaration declaration{.ticker = "AAPL",
                                        .exDate = "2026-08-10",
                                        .paidAt = "2026-08-13",
                                        .amountPerShare = 0.27,
                                        .currency = "USD",
                                        .sourceURL = url,
                                        .kind = "ordinary cash"};
  const double cashAfter = ledger.reconcileDividend(declaration).cash;
  if (!(std::fabs(cashAfter - cashBefore - 2.7) < 1e-8))
    throw SelectionError::invalid("Dividend cash differs from reconstructed ten-share entitlement");
  if (ledger.reconcileDividend(declaration).cash != cashAfter)
    throw SelectionError::invalid("Repeated reconciliation credited cash twice");

  NativePortfolioService reopened = isolatedFreeLedger(seams_, root_, market);
  const NativePortfolioState state = reopened.reviewState();
  if (!state.reconciledDividends || state.reconciledDividends->empty() ||
      state.reconciledDividends->front().eligibleShares != 10)
    throw SelectionError::invalid("Entitlement did not survive reopen");
  return "Issuer declaration + Yahoo ex-date + historical lots; 10 eligible shares; 2.70 USD gross paper cash once; reopened";
}

std::string NativeFreeVerification::risk() const {
  NativeMarketDataService market(seams_.http, seams_.wall, seams_.steady);
  NativePortfolioService ledger = isolatedFreeLedger(seams_, root_, market);
  std::optional<std::string> saved;
  try {
    saved = readFileIfExists(root_ / "classification.json");
  } catch (const FileError &) {
  }
  if (!saved)
    throw SelectionError::invalid("SEC classification prerequisite missing");
  const auto classification = decodeJsonText<HoldingClassification>(*saved);
  const std::string identity = PaperLedgerSummary::identity(ledger.reviewState());
  ledger.saveClassifications({classification}, identity);
  ledger.addRiskRule(PortfolioRiskMetric::largestPosition, 0.01, "", true);

  const std::vector<PortfolioRiskHit> hits = ledger.checkRiskRules(seams_.notify);
  if (hits.size() != 1)
    throw SelectionError::invalid("Expected concentration alert missing");
  if (!ledger.checkRiskRules(seams_.notify).empty())
    throw SelectionError::invalid("Disarmed alert triggered twice");
  NativePortfolioService reopened = isolatedFreeLedger(seams_, root_, market);
  const NativePortfolioState state = reopened.reviewState();
  if (!state.riskHits || state.riskHits->size() != 1)
    throw SelectionError::invalid("Risk alert did not survive reopen");
  return "Actual refreshed USD quote; concentration triggered once and persisted; notification API: " +
         hits.front().notificationStatus;
}

} // namespace lv
