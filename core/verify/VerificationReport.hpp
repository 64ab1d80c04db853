// The pass/fail report of a self-verification run, its checks and its assertion error.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace lv {

class JsonReader;

inline constexpr const char *kVerificationPass = "PASS";
inline constexpr const char *kVerificationFail = "FAIL";
inline constexpr const char *kVerificationBlocked = "BLOCKED";

// What a check asserts; what() is the fixed text recorded as the check's detail.
class VerificationError : public std::runtime_error {
public:
  explicit VerificationError(std::string errorDescription);
  std::string errorDescription;
};

struct VerificationCheck {
  std::string name;
  std::string status;
  bool mandatory = false;
  std::string detail;

  bool operator==(const VerificationCheck &) const = default;
};

struct VerificationReport {
  std::string version = "unbundled";
  std::string build = "unbundled";
  std::string revision = "unbundled";
  std::string os;
  std::string createdAt;
  std::string transport = "live"; // "live", or "replay:" and the recorded set's index digest
  std::vector<VerificationCheck> checks;

  bool operator==(const VerificationReport &) const = default;

  // 1 when a mandatory check did not pass, else 0.
  int exitStatus() const;
};

Json toJson(const VerificationCheck &value);
void fromJson(const JsonReader &reader, VerificationCheck &out);
Json toJson(const VerificationReport &value);
// Every key is required except transport (absent: "live"); unknown keys are ignored.
void fromJson(const JsonReader &reader, VerificationReport &out);

// The report file's bytes: pretty-printed JSON with sorted keys.
std::string encodeVerificationReport(const VerificationReport &report);

} // namespace lv
