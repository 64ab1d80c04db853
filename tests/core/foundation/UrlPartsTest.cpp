// URL splitting through libcurl: what each part holds and what is not a URL.
#include "core/foundation/UrlParts.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(UrlParts, SplitsAbsoluteUrls) {
  struct Case {
    const char *description;
    const char *url;
    UrlParts parts;
  };
  const Case cases[] = {
      {"path kept, default port", "https://data.sec.gov/submissions/CIK0000320193.json",
       {"https", "data.sec.gov", "443", "/submissions/CIK0000320193.json", {}, {}}},
      {"scheme lower-cased, host as written", "HTTPS://Data.SEC.gov/x", {"https", "Data.SEC.gov", "443", "/x", {}, {}}},
      {"no path reads as /", "https://example.test", {"https", "example.test", "443", "/", {}, {}}},
      {"explicit port, query and fragment are not the path", "http://example.test:8080/a%20b?q=1#top",
       {"http", "example.test", "8080", "/a%20b", {}, {}, "q=1"}},
      {"user and password", "https://user:secret@example.test/", {"https", "example.test", "443", "/", "user", "secret"}},
      {"an empty user still counts as present", "https://@example.test/", {"https", "example.test", "443", "/", "", {}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const auto parts = urlParts(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(*parts, c.parts);
  }
}

TEST(UrlParts, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char *url : {"", "data.sec.gov/submissions", "https://", "not a url", "https://exa mple.test/"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(urlParts(url).has_value());
  }
}

TEST(UrlParts, AnySchemeKeepsThePathAsWritten) {
  const auto parts = urlPartsAnyScheme("native://Host/a/../b%2Fc?x=1&y");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(*parts, (UrlParts{"native", "Host", "", "/a/../b%2Fc", {}, {}, "x=1&y"}));
  EXPECT_FALSE(urlParts("native://Host/a").has_value());
  EXPECT_EQ(urlPartsAnyScheme("https://example.test/a/../b")->path, "/a/../b");
  for (const char *url : {"", "native:///a", "native:/a", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(urlPartsAnyScheme(url).has_value());
  }
}

} // namespace
} // namespace lv
