// The status line of a service or feature: how it reads (severity) and what it says.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lv {

// Decodes by exact, case-sensitive raw text only; JSON form is the raw text as a string.
enum class DiagnosticSeverity { info, success, warning, error };

inline constexpr EnumCase<DiagnosticSeverity> kDiagnosticSeverityCases[] = {
    {DiagnosticSeverity::info, "info"},
    {DiagnosticSeverity::success, "success"},
    {DiagnosticSeverity::warning, "warning"},
    {DiagnosticSeverity::error, "error"},
};
inline EnumCases<DiagnosticSeverity> enumCases(DiagnosticSeverity) { return kDiagnosticSeverityCases; }

struct DiagnosticStatus {
  DiagnosticSeverity severity = DiagnosticSeverity::info;
  std::string message;
  bool operator==(const DiagnosticStatus &) const = default;
};

} // namespace lv

// Hashing goes by the raw text (then the message), so it matches equality.
template <> struct std::hash<lv::DiagnosticSeverity> {
  std::size_t operator()(lv::DiagnosticSeverity severity) const noexcept {
    return std::hash<std::string_view>{}(lv::toRaw(severity));
  }
};

template <> struct std::hash<lv::DiagnosticStatus> {
  std::size_t operator()(const lv::DiagnosticStatus &status) const noexcept {
    const std::size_t first = std::hash<lv::DiagnosticSeverity>{}(status.severity);
    const std::size_t second = std::hash<std::string>{}(status.message);
    return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
  }
};
