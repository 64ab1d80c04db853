// Shared immutable texts: what they read as, how copies share and change, and copies across threads.
#include "core/foundation/SharedText.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace lv {
namespace {

// Builds texts from literals, strings, moved strings and views, then holds each against a plain
// std::string through size, comparison, concatenation, printing and JSON encoding. Sharing is
// judged by sharesWith and by buffer addresses: a copy points at the original's buffer until it is
// assigned, and the assignment leaves the original as it was. The last test copies and drops texts
// on four threads at once, and the main thread reads their mismatch counts only after joining
// them.
TEST(SharedText, ReadsAsTheTextItWasMadeFrom) {
  struct Case {
    const char *description;
    std::function<SharedText()> make;
    std::string text;
  };
  const std::string longText = "https://www.sec.example/Archives/edgar/data/320193/000032019324000100/";
  const Case cases[] = {
      {"literal", [] { return SharedText("SEC EDGAR"); }, "SEC EDGAR"},
      {"copied string", [&] { return SharedText(longText); }, longText},
      {"moved string", [&] { return SharedText(std::string(longText)); }, longText},
      {"view of a longer text", [&] { return SharedText(std::string_view(longText).substr(8, 15)); },
       "www.sec.example"},
      {"text with a zero byte", [] { return SharedText(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
      {"empty literal", [] { return SharedText(""); }, ""},
      {"default", [] { return SharedText(); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const SharedText text = c.make();
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_EQ(text.empty(), c.text.empty());
    EXPECT_EQ(std::string_view(text), c.text);
    const std::string &asString = text;
    EXPECT_EQ(asString, c.text);
    EXPECT_TRUE(text == c.text);
    EXPECT_TRUE(text == std::string_view(c.text));
    EXPECT_TRUE(text == SharedText(c.text));
    EXPECT_FALSE(text == c.text + "x");
    EXPECT_FALSE(text == SharedText(c.text + "x"));
    EXPECT_EQ("<" + text, "<" + c.text);
    EXPECT_EQ(text + ">", c.text + ">");
    std::ostringstream printed;
    printed << text;
    EXPECT_EQ(printed.str(), c.text);
    EXPECT_EQ(encodeJson(text), Json(c.text));
    EXPECT_EQ(encodeJson(std::optional<SharedText>(text)), Json(c.text));
    EXPECT_EQ(text.rfind("e"), c.text.rfind("e"));
  }
  EXPECT_TRUE(SharedText("close") == "close");
  EXPECT_TRUE("close" == SharedText("close"));
  EXPECT_FALSE(SharedText("close") == "closed");
}

TEST(SharedText, CopiesShareOneTextAndChangeAlone) {
  const std::string made = "2024-06-01T08:00:00Z";
  SharedText original(made);
  SharedText copy = original;
  EXPECT_TRUE(copy.sharesWith(original));
  EXPECT_EQ(copy.str().data(), original.str().data()) << "one buffer, not a copy of the bytes";

  copy = "2024-06-02T08:00:00Z";
  EXPECT_FALSE(copy.sharesWith(original));
  EXPECT_EQ(original, made);
  EXPECT_EQ(copy, "2024-06-02T08:00:00Z");

  SharedText moved = std::move(copy);
  EXPECT_EQ(moved, "2024-06-02T08:00:00Z");
  EXPECT_EQ(original, made);

  // Built apart from equal bytes, this text has a buffer of its own: sharesWith tells identity, ==
  // tells content.
  const SharedText apart(made);
  EXPECT_FALSE(apart.sharesWith(original));
  EXPECT_EQ(apart, original) << "equal texts made apart are equal";
  EXPECT_EQ(SharedText(""), SharedText()) << "the empty text is one value however made";
}

// Copies made and dropped on several threads at once, while the original lives on; a count kept
// without atomic steps frees the text early and this breaks or crashes.
TEST(SharedText, CopiesMadeAndReleasedOnManyThreadsLeaveTheTextWhole) {
  const std::string made(64, 'q');
  // One value fills the vector, so the eight elements are copies of a single text and the threads
  // all work on the same count.
  std::vector<SharedText> originals(8, SharedText(made));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  // Each thread writes only its own element of a vector sized beforehand, so the counting needs no
  // lock; t is captured by value because the loop goes on changing it.
  for (std::size_t t = 0; t < mismatches.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20'000; ++round) {
        std::vector<SharedText> copies(originals.begin(), originals.end());
        mismatches[t] += copies[static_cast<std::size_t>(round) % copies.size()] == made ? 0 : 1;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  for (std::size_t t = 0; t < mismatches.size(); ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  for (const SharedText &original : originals)
    EXPECT_EQ(original, made);
}

} // namespace
} // namespace lv
