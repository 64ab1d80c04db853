// The two command-line options that start a self-verification run.
#pragma once

namespace lv {

inline constexpr const char *kVerifyNativeWorkflowsOption = "--verify-native-workflows";
inline constexpr const char *kVerifyFreeWorkflowsOption = "--verify-free-workflows";

} // namespace lv
