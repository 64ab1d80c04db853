// The export documents: one CSV writer shared by every table, the memo and the two JSON forms.
#include "core/export/NativeExportService.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/records/SharedEnums.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace lv {

namespace {

using ExportCell = NativeExportService::Cell;

ExportCell exportText(std::string value) { return ExportCell::ofText(std::move(value)); }
ExportCell exportNumber(double value) { return ExportCell::ofNumber(value); }

std::string exportCellText(const ExportCell &cell) {
  switch (cell.kind) {
  case ExportCell::Kind::text:
    return NativeExportService::guardedText(cell.text);
  case ExportCell::Kind::number:
    return std::isfinite(cell.number) ? shortestDoubleText(cell.number) : std::string("Unavailable");
  }
  return {};
}

void appendQuotedCell(std::string &out, const std::string &text) {
  out += '"';
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

std::string joinedWith(const std::vector<std::string> &parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += separator;
    out += parts[i];
  }
  return out;
}

std::string actionTextOf(const Recommendation &recommendation) {
  if (recommendation.decodedActionFallback)
    return *recommendation.decodedActionFallback;
  return std::string(toRaw(recommendation.action));
}

} // namespace

std::string NativeExportService::guardedText(const std::string &text) {
  const std::string core = trimmed(text);
  if (!core.empty()) {
    const char first = core.front();
    if (first == '=' || first == '+' || first == '-' || first == '@')
      return "'" + text;
  }
  if (!text.empty() && (text.front() == '\t' || text.front() == '\r'))
    return "'" + text;
  return text;
}

std::string NativeExportService::csv(const std::vector<Row> &rows) {
  std::string out = "\xEF\xBB\xBF";
  for (const Row &row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0)
        out += ',';
      appendQuotedCell(out, exportCellText(row[i]));
    }
    out += "\r\n";
  }
  if (rows.empty())
    out += "\r\n";
  return out;
}

std::string NativeExportService::runCSV(const RunDetail &run) {
  std::vector<Row> rows;
  rows.push_back({exportText("Run"), exportText("Date"), exportText("Ticker"), exportText("Action"),
                  exportText("Quantity"), exportText("Observed price"), exportText("Reasoning"),
                  exportText("Evidence sources")});
  for (const Recommendation &recommendation : run.recommendations) {
    std::vector<std::string> sources;
    sources.reserve(recommendation.evidence.size());
    for (const EvidenceItem &item : recommendation.evidence)
      sources.push_back(item.source);
    rows.push_back({exportText(run.runID), exportText(run.createdAt), exportText(recommendation.ticker),
                    exportText(actionTextOf(recommendation)),
                    exportNumber(static_cast<double>(recommendation.quantity)),
                    exportNumber(recommendation.currentPrice), exportText(recommendation.reasoning),
                    exportText(joinedWith(sources, "; "))});
  }
  for (const std::string &note : run.notes)
    rows.push_back({exportText(run.runID), exportText(run.createdAt), exportText(""), exportText("Run note"),
                    exportText(""), exportText(""), exportText(note), exportText("")});
  return csv(rows);
}

std::string NativeExportService::memo(const RunDetail &run) {
  std::vector<std::string> lines = {
      "# Lumbrevault research memo",
      "",
      "Run: " + run.runID,
      "Created: " + run.createdAt,
      "Model: " + run.llmProvider + " / " + run.llmModel,
      "",
      "Research observations; not financial advice.",
  };
  for (const Recommendation &recommendation : run.recommendations) {
    lines.push_back("");
    lines.push_back("## " + recommendation.ticker);
    lines.push_back("");
    lines.push_back(recommendation.reasoning);
    if (recommendation.decodedActionFallback)
      lines.push_back("Backend emitted unrecognized action \"" + *recommendation.decodedActionFallback +
                      "\" \xE2\x80\x94 shown as NONE");
    for (const EvidenceItem &item : recommendation.evidence) {
      lines.push_back("");
      lines.push_back("Source: " + item.source);
      lines.push_back(item.url);
      lines.push_back(item.snippet);
    }
  }
  lines.push_back("");
  lines.push_back("## Notes");
  lines.push_back("");
  for (const std::string &note : run.notes)
    lines.push_back(note);
  return joinedWith(lines, "\n") + "\n";
}

std::string NativeExportService::portfolioCSV(const PortfolioSnapshot &portfolio) {
  std::vector<Row> rows;
  rows.push_back({exportText("Local paper portfolio"), exportText(portfolio.updatedAt)});
  rows.push_back({exportText("Data status"), exportText(portfolio.dataStatus.value_or("observed"))});
  rows.push_back({exportText("Warning"), exportText(portfolio.dataWarning.value_or(""))});
  rows.push_back({exportText("Cash USD"), exportNumber(portfolio.cash)});
  rows.push_back({exportText("Equity USD"), exportNumber(portfolio.equity)});
  rows.push_back({exportText("Ticker"), exportText("Quantity"), exportText("Average cost USD"),
                  exportText("Observed price USD"), exportText("Value USD"), exportText("Unrealized P&L USD"),
                  exportText("Thesis")});
  for (const PortfolioHolding &holding : portfolio.holdings)
    rows.push_back({exportText(holding.ticker), exportNumber(holding.quantity), exportNumber(holding.averageCost),
                    exportNumber(holding.currentPrice), exportNumber(holding.marketValue),
                    exportNumber(holding.unrealizedPnL), exportText(holding.thesis)});
  return csv(rows);
}

std::string NativeExportService::financialsCSV(const XBRLFinancials &financials) {
  std::vector<Row> rows;
  rows.push_back({exportText("Ticker"), exportText("CIK"), exportText("Concept"), exportText("Value"),
                  exportText("Unit"), exportText("Start"), exportText("End"), exportText("Form"),
                  exportText("Accession"), exportText("Fetched at")});
  for (const std::vector<XBRLFact> *facts :
       {&financials.revenue, &financials.netIncome, &financials.totalAssets, &financials.totalLiabilities,
        &financials.operatingCashFlow, &financials.epsDiluted}) {
    for (const XBRLFact &fact : *facts)
      rows.push_back({exportText(financials.ticker), exportText(financials.cik), exportText(fact.label),
                      exportNumber(fact.value), exportText(fact.unit), exportText(fact.periodStart.value_or("")),
                      exportText(fact.periodEnd), exportText(fact.form), exportText(fact.accession),
                      exportText(financials.fetchedAt)});
  }
  return csv(rows);
}

std::string NativeExportService::json(const Json &value) { return SelectionHash::data(value); }

std::string NativeExportService::json(const RunDetail &run) { return json(encodeJson(run)); }

std::string NativeExportService::diagnostics(const RunDetail &run) {
  std::int64_t evidenceCount = 0;
  for (const Recommendation &recommendation : run.recommendations)
    evidenceCount += static_cast<std::int64_t>(recommendation.evidence.size());
  const auto &snapshot = run.frozenMarketSnapshot;
  std::optional<std::int64_t> seriesCount;
  std::optional<std::int64_t> candleCount;
  std::optional<std::string> snapshotHash;
  if (snapshot) {
    seriesCount = static_cast<std::int64_t>(snapshot->series.size());
    candleCount = snapshot->candleCount();
    snapshotHash = snapshot->contentSHA256;
  }
  return json(JsonObjectWriter()
                  .field("schemaVersion", std::int64_t{1})
                  .field("runID", run.runID)
                  .field("createdAt", run.createdAt)
                  .field("provider", run.llmProvider)
                  .field("model", run.llmModel)
                  .field("recommendationCount", static_cast<std::int64_t>(run.recommendations.size()))
                  .field("evidenceCount", evidenceCount)
                  .field("frozenMarketStatus", std::string(snapshot ? "PASS" : "NOT TESTED"))
                  .field("frozenMarketSeriesCount", seriesCount)
                  .field("frozenMarketCandleCount", candleCount)
                  .field("frozenMarketSHA256", snapshotHash)
                  .field("notes", run.notes)
                  .done());
}

} // namespace lv
