// Valid JSON samples of the backtest records, each holding every key, shared by the tests.
#pragma once

#include "core/foundation/JsonFwd.hpp"

namespace lv::test {

Json pointSample();
Json contributionSample();
Json agentContributionSample();
Json tradeSample();
Json metricsSample();
Json rollingPointSample();
Json candleSample();
Json provenanceSample();
Json frozenSeriesSample();
Json frozenSnapshotSample();
Json foldSample();
Json walkForwardReportSample();
Json summarySample();
Json runRequestSample();
Json strategyValidationSample();
Json comparisonRowSample();
Json runComparisonSample();
Json timeframeSample();
Json timeframeResultSample();
Json gateSample();
Json robustnessReportSample();
Json discoveryStrategySample();
Json rejectedCandidateSample();
Json discoveryResponseSample();
Json budgetSample();
Json generationConfigSample();
Json validationConfigSample();
Json jobRequestSample();
Json jobStatusSample();
Json dossierSample();
Json forwardScheduleSample();

} // namespace lv::test
