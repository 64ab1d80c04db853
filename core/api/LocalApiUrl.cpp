// Percent-encoding and query items of the local API's addresses.
#include "core/api/LocalApiUrl.hpp"

#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cstddef>

namespace lv {
namespace {

// Converts between plain text and its percent-encoded form in paths and queries. It works byte by
// byte, so a non-ASCII UTF-8 character becomes one escape per byte. Queries are cut at their
// separators before anything is decoded, which lets an encoded "&" or "=" survive as data.
bool isApiUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Query characters that need no escape and carry no meaning inside a name or value.
bool isApiQueryDataChar(unsigned char c) {
  if (isApiUnreserved(c))
    return true;
  switch (c) {
  case '!': case '$': case '\'': case '(': case ')': case '*': case ',': case ';': case ':': case '@': case '/':
  case '?':
    return true;
  default:
    return false;
  }
}

// The high four bits pick the first digit and the low four the second: "/" is 0x2F and becomes
// "%2F". The byte must be unsigned, or the shift could give a negative index.
void appendApiEscape(std::string &out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

std::string encodedQueryPart(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isApiQueryDataChar(c))
      out += ch;
    else
      appendApiEscape(out, c);
  }
  return out;
}

} // namespace

std::string percentDecodedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%", so "100%" and "%4" stay as written. Decoded bytes are
    // not scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string percentEncodedSegment(std::string_view segment) {
  std::string out;
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (isApiUnreserved(c) || c == ':')
      out += ch;
    else
      appendApiEscape(out, c);
  }
  return out;
}

std::vector<LocalApiQueryItem> decodedQueryItems(std::string_view query) {
  std::vector<LocalApiQueryItem> items;
  if (query.empty())
    return items;
  std::size_t start = 0;
  // The "<=" allows a last round after a trailing "&": "a=1&" gives a=1 and then an item with an
  // empty name and no value.
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view item = query.substr(start, end - start);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos)
      items.push_back({percentDecodedText(item), std::nullopt});
    else
      items.push_back({percentDecodedText(item.substr(0, equals)), percentDecodedText(item.substr(equals + 1))});
    start = end + 1;
  }
  return items;
}

std::string encodedQuery(const std::vector<LocalApiQueryItem> &items) {
  std::string out;
  bool first = true; // an item with an empty name and no value writes nothing, so `out` cannot tell
  for (const auto &item : items) {
    if (!first)
      out += '&';
    first = false;
    out += encodedQueryPart(item.name);
    // An empty value still writes its "=", which keeps "a=" distinct from "a" when the query is
    // decoded again.
    if (item.value) {
      out += '=';
      out += encodedQueryPart(*item.value);
    }
  }
  return out;
}

} // namespace lv
