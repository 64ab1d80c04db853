// Reading frozen sources and local documents without trusting the size the file system reports.
#include "core/intel/SourceFiles.hpp"

#include "core/foundation/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace lv {

namespace {

// Hashes a file, or loads it up to a size limit, finding its end only by reading until a read
// returns nothing. Both functions open the path through a wrapper that turns system errors into
// FileError and closes the descriptor on scope exit. Hashing passes chunks through a buffer kept
// per thread, while the limited load reads straight into the string it returns.
constexpr std::size_t kSourceChunkBytes = 1u << 20;

class SourceDescriptor {
public:
  // path_ is declared before fd_, so it is already set when a failed open builds its message. The
  // destructor does not run after that throw, so no invalid descriptor is closed.
  explicit SourceDescriptor(const std::filesystem::path &path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0)
      fail();
  }
  int descriptor() const { return fd_; }
  SourceDescriptor(const SourceDescriptor &) = delete;
  SourceDescriptor &operator=(const SourceDescriptor &) = delete;
  ~SourceDescriptor() { ::close(fd_); }

  // Up to `size` bytes; 0 at the end of the file.
  std::size_t read(char *into, std::size_t size) {
    while (true) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno != EINTR)
        fail();
    }
  }

  [[noreturn]] void fail() const {
    throw FileError("Could not read " + path_.filename().string() + ": " + std::strerror(errno) + ".", path_);
  }

private:
  std::filesystem::path path_;
  int fd_;
};

char *threadChunk() {
  thread_local std::unique_ptr<char[]> chunk(new char[kSourceChunkBytes]);
  return chunk.get();
}

} // namespace

std::string sha256OfFile(const std::filesystem::path &path) {
  SourceDescriptor file(path);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
  char *chunk = threadChunk();
  for (std::size_t n = file.read(chunk, kSourceChunkBytes); n > 0; n = file.read(chunk, kSourceChunkBytes))
    EVP_DigestUpdate(context.get(), chunk, n);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  // High half first: byte 0xA7 gives 'a' then '7', so the 32 digest bytes become 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

std::optional<std::string> readAtMost(const std::filesystem::path &path, std::size_t limit) {
  SourceDescriptor file(path);
  std::string bytes;
  while (true) {
    const std::size_t held = bytes.size();
    // Asks for up to one byte past the limit, so that a longer file shows itself. With limit 10
    // the first read asks for 11; a 10-byte file then leaves room for 1, and that read returns 0.
    const std::size_t room = std::min(kSourceChunkBytes, limit + 1 - held);
    bytes.resize(held + room);
    const std::size_t n = file.read(bytes.data() + held, room);
    bytes.resize(held + n);
    if (n == 0)
      return bytes;
    if (bytes.size() > limit)
      return std::nullopt;
  }
}

} // namespace lv
