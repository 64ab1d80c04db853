// The canonical JSON byte writer: number and string forms, layout, and the streamed SHA-256.
#include "core/backtest/CanonicalJsonWriter.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"

#include <openssl/evp.h>

#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace lv {

namespace {

// Builds JSON text in one growable buffer, or feeds it through that buffer into a SHA-256 context.
// A value first reserves its worst-case room, is written through a plain pointer, and is then
// committed by its end. When room runs out, a byte writer grows its buffer while a hashing writer
// drains it into the digest first. The stack of open containers decides where commas, line feeds
// and indents go, so calls to begin and end must be balanced. A writer finishes with its bytes or
// with its digest, according to the output it was made for.
constexpr char kHexDigits[] = "0123456789abcdef";
// Bytes gathered before they go to the digest: large enough to keep the hashing calls few,
// small enough to stay in cache.
constexpr std::size_t kDigestChunk = 64 * 1024;
constexpr std::size_t kInitialBytes = 4096;
// Integral doubles above 2^54 and magnitudes below 0.0001 take the exponent form.
constexpr double kPositionalUpper = 18014398509481984.0;
constexpr double kPositionalLower = 0.0001;

// Shortest round-trip digits, laid out positionally for ordinary magnitudes, else d.ddde±XX.
// `out` has room for 32 characters.
char *canonicalNumber(char *out, double value) {
  if (!std::isfinite(value))
    throw JsonEncodeError("Unable to encode a non-finite number in JSON.");
  // Zero would fall under the lower limit below and come out in exponent form. The sign bit is
  // kept, so negative zero is written as -0.
  if (value == 0) {
    if (std::signbit(value))
      *out++ = '-';
    *out++ = '0';
    return out;
  }
  char scientific[32];
  const char *end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  const double magnitude = std::fabs(value);
  // Both comparisons are strict: 0.0001 itself and 2^54 itself are still laid out positionally.
  if (magnitude < kPositionalLower || magnitude > kPositionalUpper) {
    // The scientific form already is d[.ddd]e±XX with at least two exponent digits.
    const auto length = static_cast<std::size_t>(end - scientific);
    std::memcpy(out, scientific, length);
    return out + length;
  }
  // "d.ddde±XX": the first digit, then the others from `rest` up to the 'e'.
  const char *mantissa = scientific;
  if (*mantissa == '-') {
    *out++ = '-';
    ++mantissa;
  }
  // Positional magnitudes have exponents from -4 to 16: always "e±XX".
  const char *e = end - 4;
  const char *rest = mantissa + 2;
  // A one-digit mantissa such as "5e+00" has no point, so `rest` would already lie past the 'e'
  // and the difference would wrap to a huge size.
  const auto restCount = e - mantissa > 1 ? static_cast<std::size_t>(e - rest) : 0;
  int exponent = (e[2] - '0') * 10 + (e[3] - '0');
  if (e[1] == '-')
    exponent = -exponent;

  // For 0.00123 the digits are "1.23e-03": the exponent is -3, so two zeros follow "0." and then
  // come 1 and 23.
  if (exponent < 0) {
    const auto zeros = static_cast<std::size_t>(-exponent - 1);
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', zeros);
    out += zeros;
    *out++ = mantissa[0];
    std::memcpy(out, rest, restCount);
    return out + restCount;
  }
  const auto whole = static_cast<std::size_t>(exponent); // digits of `rest` before the point
  *out++ = mantissa[0];
  // All digits lie before the point, so none is written: 1500 is "1.5e+03", giving 1, then 5, then
  // two zeros.
  if (whole >= restCount) {
    std::memcpy(out, rest, restCount);
    out += restCount;
    std::memset(out, '0', whole - restCount);
    return out + (whole - restCount);
  }
  // The point falls inside the digits: 123.45 is "1.2345e+02", so 23 goes before the point and 45
  // after it.
  std::memcpy(out, rest, whole);
  out += whole;
  *out++ = '.';
  std::memcpy(out, rest + whole, restCount - whole);
  return out + (restCount - whole);
}

} // namespace

struct CanonicalJsonWriter::Digest {
  EVP_MD_CTX *context = nullptr;

  Digest() : context(EVP_MD_CTX_new()) {
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      // A constructor that throws never runs its destructor, so the context is released here;
      // freeing null is allowed.
      EVP_MD_CTX_free(context);
      throw std::runtime_error("SHA-256 is unavailable.");
    }
  }
  ~Digest() { EVP_MD_CTX_free(context); }
  Digest(const Digest &) = delete;
  Digest &operator=(const Digest &) = delete;

  void update(const char *bytes, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context, bytes, size) != 1)
      throw std::runtime_error("SHA-256 is unavailable.");
  }
};

CanonicalJsonWriter::CanonicalJsonWriter(Layout layout, Output output)
    : layout_(layout), output_(output), buffer_(new char[output == Output::sha256 ? kDigestChunk : kInitialBytes]),
      capacity_(output == Output::sha256 ? kDigestChunk : kInitialBytes) {
  frames_.reserve(8);
  if (output_ == Output::sha256)
    digest_ = std::make_unique<Digest>();
}

// Defaulted here because destroying the unique_ptr needs the complete Digest type, which only this
// file defines.
CanonicalJsonWriter::~CanonicalJsonWriter() = default;

void CanonicalJsonWriter::number(double value) {
  // Matching by bit pattern keeps 0.0 and -0.0 apart, which compare equal as doubles but have
  // different texts.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // Whole 32-byte slots are copied: a fixed size is cheaper than the exact one, and the buffer
  // always has that room.
  char *out = valuePrefix(reserve(prefixRoom() + sizeof(RecentNumber::text)));
  for (const auto &recent : recent_) {
    if (recent.length > 0 && recent.bits == bits) {
      std::memcpy(out, recent.text, sizeof recent.text);
      commit(out + recent.length);
      return;
    }
  }
  char *end = canonicalNumber(out, value);
  // Slots are replaced in turn, oldest first. A non-finite value never gets this far, because
  // formatting it throws.
  RecentNumber &slot = recent_[recentNext_];
  recentNext_ = (recentNext_ + 1) % kRecentNumbers;
  slot.bits = bits;
  slot.length = static_cast<std::size_t>(end - out);
  std::memcpy(slot.text, out, sizeof slot.text);
  commit(end);
}

void CanonicalJsonWriter::requireValidUtf8(std::string_view text) {
  if (!isValidUtf8(text))
    throw JsonEncodeError(std::string(kNotUtf8EncodeMessage));
}

void CanonicalJsonWriter::quotedEscaped(std::string_view text) {
  char *out = reserve(text.size() * 6 + 2);
  *out++ = '"';
  for (const char c : text) {
    const char *escape = nullptr;
    switch (c) {
    case '"':
      escape = "\\\"";
      break;
    case '\\':
      escape = "\\\\";
      break;
    case '/':
      escape = "\\/";
      break;
    case '\b':
      escape = "\\b";
      break;
    case '\f':
      escape = "\\f";
      break;
    case '\n':
      escape = "\\n";
      break;
    case '\r':
      escape = "\\r";
      break;
    case '\t':
      escape = "\\t";
      break;
    default:
      break;
    }
    if (escape) {
      *out++ = escape[0];
      *out++ = escape[1];
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      std::memcpy(out, "\\u00", 4);
      out += 4;
      *out++ = kHexDigits[byte >> 4];
      *out++ = kHexDigits[byte & 0x0F];
      continue;
    }
    *out++ = c;
  }
  *out++ = '"';
  commit(out);
}

void CanonicalJsonWriter::newline(std::size_t level) {
  char *out = reserve(1 + level * 2);
  *out++ = '\n';
  std::memset(out, ' ', level * 2);
  commit(out + level * 2);
}

void CanonicalJsonWriter::open(char bracket, bool array) {
  // The prefix is written before the new frame is pushed, so the comma and indent belong to the
  // enclosing container.
  char *out = valuePrefix(reserve(prefixRoom() + 1));
  *out++ = bracket;
  commit(out);
  frames_.push_back({array, false});
}

void CanonicalJsonWriter::close(char bracket) {
  const bool empty = !frames_.back().hasItems;
  // Popped before the line feed, so the closing bracket is indented at the parent's level.
  frames_.pop_back();
  if (layout_ == Layout::pretty) {
    // An empty container holds two line feeds and its own indent.
    if (empty)
      put('\n');
    newline(frames_.size());
  }
  put(bracket);
}

void CanonicalJsonWriter::makeRoom(std::size_t bytes) {
  // Draining is enough unless a single write is larger than the whole buffer; only then does a
  // hashing writer grow.
  if (output_ == Output::sha256) {
    flushToDigest();
    if (capacity_ >= bytes)
      return;
  }
  std::size_t grown = capacity_ * 2;
  // With 4096 bytes of capacity, 4000 used and 10000 asked for, 8192 leaves too little and 16384
  // is taken.
  while (grown - used_ < bytes)
    grown *= 2;
  std::unique_ptr<char[]> larger(new char[grown]);
  std::memcpy(larger.get(), buffer_.get(), used_);
  buffer_ = std::move(larger);
  capacity_ = grown;
}

void CanonicalJsonWriter::flushToDigest() {
  digest_->update(buffer_.get(), used_);
  used_ = 0;
}

std::string CanonicalJsonWriter::takeBytes() {
  if (output_ != Output::bytes)
    throw std::logic_error("the bytes of a hashing JSON writer are not kept");
  std::string bytes(buffer_.get(), used_);
  used_ = 0;
  return bytes;
}

std::string CanonicalJsonWriter::hexDigest() {
  if (output_ != Output::sha256)
    throw std::logic_error("a JSON writer that keeps its bytes has no digest");
  flushToDigest();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Finalising ends the context, so nothing can be written or hashed with this writer afterwards.
  if (EVP_DigestFinal_ex(digest_->context, digest.data(), &length) != 1)
    throw std::runtime_error("SHA-256 is unavailable.");
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHexDigits[digest[i] >> 4];
    hex += kHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

} // namespace lv
