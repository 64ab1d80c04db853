// The pass/fail report of a self-verification run, its checks and its assertion error.
#include "core/verify/VerificationReport.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/export/NativeExportService.hpp"

namespace lv {

VerificationError::VerificationError(std::string description)
    : std::runtime_error(description), errorDescription(std::move(description)) {}

int VerificationReport::exitStatus() const {
  for (const auto &check : checks)
    if (check.mandatory && check.status != kVerificationPass)
      return 1;
  return 0;
}

Json toJson(const VerificationCheck &value) {
  return JsonObjectWriter()
      .field("name", value.name)
      .field("status", value.status)
      .field("mandatory", value.mandatory)
      .field("detail", value.detail)
      .done();
}

void fromJson(const JsonReader &reader, VerificationCheck &out) {
  out.name = reader.required<std::string>("name");
  out.status = reader.required<std::string>("status");
  out.mandatory = reader.required<bool>("mandatory");
  out.detail = reader.required<std::string>("detail");
}

Json toJson(const VerificationReport &value) {
  return JsonObjectWriter()
      .field("version", value.version)
      .field("build", value.build)
      .field("revision", value.revision)
      .field("os", value.os)
      .field("createdAt", value.createdAt)
      .field("transport", value.transport)
      .field("checks", value.checks)
      .done();
}

void fromJson(const JsonReader &reader, VerificationReport &out) {
  out.version = reader.required<std::string>("version");
  out.build = reader.required<std::string>("build");
  out.revision = reader.required<std::string>("revision");
  out.os = reader.required<std::string>("os");
  out.createdAt = reader.required<std::string>("createdAt");
  // Written by this program only; a report of the plain shape was made live.
  out.transport = reader.optional<std::string>("transport").value_or("live");
  out.checks = reader.required<std::vector<VerificationCheck>>("checks");
}

std::string encodeVerificationReport(const VerificationReport &report) { return NativeExportService::json(toJson(report)); }

} // namespace lv
