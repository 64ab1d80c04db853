// The checks of the free verification mode, against free public sources, on files in the evidence folder.
#pragma once

#include "core/verify/VerificationSeams.hpp"

#include <filesystem>
#include <string>

namespace lv {

// Each check throws SelectionError::invalid with a fixed message when an assertion fails (service
// errors pass through unchanged) and returns its one-line detail. Checks keep no state of their own:
// what a later check needs of an earlier one passes through the evidence folder.
class NativeFreeVerification {
public:
  NativeFreeVerification(const VerificationSeams &seams, std::filesystem::path root)
      : seams_(seams), root_(std::move(root)) {}

  std::string macro() const;
  std::string exposures() const;
  std::string dividend() const;
  std::string risk() const;

  // The most a dividend-history page may hold.
  static constexpr std::size_t kIssuerPageByteBound = 2'000'000;

private:
  const VerificationSeams &seams_;
  std::filesystem::path root_;
};

} // namespace lv
