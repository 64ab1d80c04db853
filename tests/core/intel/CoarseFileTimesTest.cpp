// The workbench on a volume whose file times keep whole seconds: a change within the second is still found.
#include "core/foundation/FileStamp.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace lv {
namespace {

using namespace lv::testing;
namespace fs = std::filesystem;

// A volume that keeps whole seconds, with every change so far made within one of them: each file
// carries that second as both of its times, and the clock is a few tenths past it. Device, inode
// and size are the real ones, so a replaced or resized file still shows.
class WholeSecondVolume final : public FileStampSource {
public:
  static constexpr std::int64_t kSecond = 1'767'225'600'000'000'000; // 2026-01-01T00:00:00Z

  std::optional<FileStamp> stampOf(const fs::path &path) const override { return inTheSecond(systemFileStamps().stampOf(path)); }
  std::optional<FileStamp> stampOfOpenFile(int descriptor) const override {
    return inTheSecond(systemFileStamps().stampOfOpenFile(descriptor));
  }
  static std::optional<FileStamp> inTheSecond(std::optional<FileStamp> stamp) {
    if (stamp)
      stamp->modifiedNs = stamp->changedNs = kSecond;
    return stamp;
  }
  std::int64_t nowNs() const override { return kSecond + 300'000'000; }
};

struct CoarseRig : WorkbenchRig {
  std::unique_ptr<IntelligenceWorkbenchStore> coarse = std::make_unique<IntelligenceWorkbenchStore>(
      folder, IntelligenceWorkbenchStore::Seams{.http = http,
                                                .clock = clock,
                                                .pdfText = std::make_shared<PrefixPdfText>(),
                                                .fileStamps = std::make_shared<WholeSecondVolume>()});
  EvidenceCapture captured;

  CoarseRig() {
    http->route("https://source.test/", 200, "Beta text with quoted words");
    captured = coarse->captureURL("https://source.test/");
    coarse->addRule({"r1", IntelligenceVertical::news, "AAPL", "price", 1.5, "above", std::nullopt});
    coarse->load(); // what the store now holds as verified
  }
};

TEST(IntelligenceWorkbenchCoarseTimes, AnOutsideChangeWithinTheSecondIsReadAgain) {
  const std::string mismatch = "Selection archive failed verification: captured source or text hash mismatch";
  const auto thresholdOf = [](const IntelligenceArchive &archive) {
    return archive.rules.empty() ? std::string("no rule") : std::to_string(archive.rules.front().threshold);
  };
  struct Case {
    const char *description;
    std::function<void(CoarseRig &)> change;  // made outside the store, in place
    std::function<std::string(CoarseRig &)> seen;
    std::string expected;
  };
  const Case cases[] = {
      {"a rule edited, then loaded",
       [](CoarseRig &r) { editInPlace(r.archiveFile(), "\"threshold\" : 1.5", "\"threshold\" : 2.5"); },
       [&](CoarseRig &r) { return thresholdOf(r.coarse->load()); }, std::to_string(2.5)},
      {"a rule edited, then another one added through the store",
       [](CoarseRig &r) { editInPlace(r.archiveFile(), "\"threshold\" : 1.5", "\"threshold\" : 2.5"); },
       [&](CoarseRig &r) {
         r.coarse->addRule({"r2", IntelligenceVertical::news, "MSFT", "price", 3, "below", std::nullopt});
         return thresholdOf(r.makeStore()->load());
       },
       std::to_string(2.5)},
      {"a frozen source tampered with",
       [](CoarseRig &r) { editInPlace(r.folder / r.captured.storedSource, "Beta", "Bet4"); },
       [](CoarseRig &r) { return failureText([&] { r.coarse->load(); }); }, mismatch},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CoarseRig rig;
    c.change(rig);
    EXPECT_EQ(c.seen(rig), c.expected);
  }
}

} // namespace
} // namespace lv
