// The self-verification run: the mode and its evidence folder, the check list, the recorder and the report.
#pragma once

#include "core/verify/VerificationReport.hpp"
#include "core/verify/VerificationSeams.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class NativeMarketDataService;

enum class VerificationMode { native, free };

// The mode flag and the evidence root given after its first occurrence.
struct VerificationPlan {
  VerificationMode mode = VerificationMode::native;
  std::string flag;
  std::filesystem::path root;
};

// The free flag wins when both are given. Throws VerificationError("Provide an absolute evidence
// directory after " + flag) when no argument follows the flag's first occurrence, or it does not
// begin with "/", or it is "/" alone.
VerificationPlan chooseVerificationPlan(const std::vector<std::string> &arguments);

// What the report's header says about the program and its transport.
struct VerificationBuildInfo {
  std::optional<std::string> version;
  std::optional<std::string> build;
  std::optional<std::string> revision;
  std::string os;
  std::string transport = "live";
};

// One check of the run: present() is asked just before it would run; a check that is not present
// is left out of the report altogether.
struct PlannedCheck {
  std::string name;
  bool mandatory = true;
  std::function<bool()> present;
  std::function<std::string()> operation;
};

// Drives one run. The caller runs each planned check's operation (on whatever thread suits it) and
// hands the outcome to record(). Every failure that ends the run prints the fatal console line.
class VerificationHarness {
public:
  using Console = std::function<void(const std::string &line)>;

  VerificationHarness(const VerificationSeams &seams, VerificationBuildInfo build, Console console);
  ~VerificationHarness();

  // Steps A and B: chooses the mode, makes the evidence folder and prints its line. False (fatal
  // line printed, nothing written) when the arguments or the folder fail.
  bool begin(const std::vector<std::string> &arguments);
  // The mode's checks in order; only after a successful begin().
  std::vector<PlannedCheck> checks();
  // Appends the outcome, rewrites the report and prints its line. False (fatal line printed) when
  // the report cannot be written.
  bool record(const PlannedCheck &check, bool passed, const std::string &detail);
  // The free mode's closing entry from the ledger the checks left; nothing in the native mode.
  // False (fatal line printed) when the ledger cannot be read or the report written.
  bool finish();
  int exitStatus() const { return report_.exitStatus(); }

  const std::filesystem::path &evidenceFolder() const { return folder_; }
  const VerificationReport &report() const { return report_; }

private:
  void fatal(const std::string &description) const;
  void writeReport() const;

  const VerificationSeams &seams_;
  VerificationBuildInfo build_;
  Console console_;
  VerificationPlan plan_;
  std::filesystem::path folder_;
  std::filesystem::path reportFile_;
  std::filesystem::path placeholder_;
  VerificationReport report_;
  std::unique_ptr<NativeMarketDataService> market_;
};

// The whole run on the calling thread: begin, every present check, finish. Returns the exit status.
int runVerification(VerificationHarness &harness, const std::vector<std::string> &arguments);

} // namespace lv
