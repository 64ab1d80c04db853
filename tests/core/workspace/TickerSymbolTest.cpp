// The ticker shape refused or accepted before a typed ticker is stored.
#include "core/workspace/TickerSymbol.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(TickerSymbol, AcceptsOnlyTheSymbolShape) {
  struct Case {
    const char *ticker;
    bool valid;
  };
  const Case cases[] = {
      {"AAPL", true},     {"BRK.B", true},         {"BTC-USD", true},          {"^GSPC", true},
      {"EURUSD=X", true}, {"7203", true},          {"A", true},                {"ABCDEFGHIJKLMNOP", true},
      {"", false},        {"ABCDEFGHIJKLMNOPQ", false}, {"aapl", false},       {".B", false},
      {"-USD", false},    {"=X", false},           {"BRK B", false},           {"AAPL,MSFT", false},
      {"AAPL/", false},   {"ÄPFEL", false},        {"A\nB", false},            {"../ETC", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ticker);
    EXPECT_EQ(isValidTickerSymbol(c.ticker), c.valid);
  }
}

} // namespace
} // namespace lv
