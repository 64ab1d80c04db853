// Safetensors weights read into memory: one file or the shards named by model.safetensors.index.json.
#include "core/llm/SafeTensors.hpp"

#include "core/foundation/CheckedArithmetic.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/ModelFileError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

// Turns safetensors files into a map from weight name to a typed view of its bytes. openFolder
// picks the single file or the shards of the index and hands each to addFile, which obtains the
// bytes as a private copy or a read-only mapping, parses the JSON header and records views
// pointing straight into those bytes. A Mapping owns one file's memory and mappings_ holds it, so
// the views depend on that entry staying alive. An empty result from readIntoPrivateMemory is a
// normal outcome that leads to the mapping, while failed reads and bad headers throw
// ModelFileError.
struct SafeTensors::Mapping {
  void *address = MAP_FAILED; // the file's first byte
  std::size_t size = 0;
  void *region = MAP_FAILED; // what was mapped, which for private memory starts before `address`
  std::size_t regionSize = 0;
  bool copied = false;       // private memory, not the file's pages
  // Unmaps by region, not address, because in a private copy address was rounded up inside a
  // larger region. An empty file never gets a region, hence the check.
  ~Mapping() {
    if (region != MAP_FAILED)
      munmap(region, regionSize);
  }
};

// An empty shape (a scalar) gives 1 and a zero dimension gives 0. For views built by addFile the
// product fits, since elements take at least two bytes and the byte count was checked in 64 bits.
std::int64_t TensorView::elementCount() const {
  std::int64_t count = 1;
  for (const std::int64_t dimension : shape)
    count *= dimension;
  return count;
}

namespace {

std::size_t elementSize(TensorType type) {
  switch (type) {
  case TensorType::float32:
  case TensorType::uint32:
    return 4;
  case TensorType::float16:
  case TensorType::bfloat16:
    return 2;
  }
  return 4;
}

struct PrivateCopy {
  void *region = MAP_FAILED;
  std::size_t regionSize = 0;
  std::byte *start = nullptr;
};

// Weights read in place from the page cache stall every few tokens wherever the system samples or
// ages the pages of its file cache (a token in five took twice as long); private memory is read at a
// steady rate, so the file is copied in, on huge pages where the system gives them. Empty when the
// memory for a copy is not there to be had; the file is then mapped as it lies. An anonymous mapping
// succeeds under overcommit whatever the memory, and the shortfall would surface only as the OOM
// killer while the copy is read, so what is available is asked first, less what other copies under
// way have still to read.
std::optional<PrivateCopy> readIntoPrivateMemory(int fd, std::size_t size, const std::string &file, const MemoryAvailable &available) {
  std::optional<PrivateCopyInProgress> underWay = startPrivateCopy(size, available);
  if (!underWay)
    return std::nullopt;
  constexpr std::size_t hugePage = std::size_t{2} << 20;
  // One huge page more than the file needs, so that an aligned start with size bytes behind it
  // exists wherever mmap places the region.
  const std::optional<std::size_t> regionSize = checkedAdd(size, hugePage);
  if (!regionSize)
    return std::nullopt;
  PrivateCopy copy;
  copy.region = mmap(nullptr, *regionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy.region == MAP_FAILED)
    return std::nullopt;
  copy.regionSize = *regionSize;
  // Rounds up to the next 2 MiB boundary: a region at 0x201000 starts its data at 0x400000. The
  // step is at most one byte short of a huge page, which the extra room covers.
  copy.start = reinterpret_cast<std::byte *>((reinterpret_cast<std::uintptr_t>(copy.region) + hugePage - 1) & ~(hugePage - 1));
  // Given before the first read touches the pages, as they are allocated on first touch. It is
  // only a hint, so its result does not matter.
  madvise(copy.start, size, MADV_HUGEPAGE);
  std::size_t done = 0;
  while (done < size) {
    // Pieces of at most 64 MiB let advance report progress during a long copy.
    const std::size_t piece = std::min<std::size_t>(size - done, std::size_t{64} << 20);
    const ssize_t got = ::pread(fd, copy.start + done, piece, static_cast<off_t>(done));
    // Interrupted before anything was read: done has not moved, so the same piece is asked for
    // again.
    if (got < 0 && errno == EINTR)
      continue;
    // Zero means the file ended before the size fstat gave, which is as fatal as an error. No
    // Mapping owns the region yet, so it is released here.
    if (got <= 0) {
      munmap(copy.region, copy.regionSize);
      throw ModelFileError("The model file " + file + " cannot be read.", file);
    }
    done += static_cast<std::size_t>(got);
    underWay->advance(static_cast<std::uint64_t>(got));
  }
  mprotect(copy.region, copy.regionSize, PROT_READ);
  return copy;
}

} // namespace

// Rebuilds the bits as a 32-bit float: the exponent's bias goes from 15 to 127 and the mantissa
// from 10 to 23 bits. The result is exact; 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float halfToFloat(std::uint16_t bits) {
  const std::uint32_t sign = (bits & 0x8000u) << 16;
  std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  std::uint32_t mantissa = bits & 0x3FFu;
  std::uint32_t out;
  // Infinity and NaN keep an all-ones exponent, and the shifted mantissa keeps a NaN from turning
  // into infinity.
  if (exponent == 0x1F) {
    out = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent == 0) {
    if (mantissa == 0) {
      out = sign;
    } else {
      // A subnormal half is a normal float, so the mantissa is shifted until its leading one
      // reaches bit 10, which is then masked off as implicit. For 0x0001 that takes ten shifts,
      // taking the exponent from 113 to 103, which is 2^-24.
      exponent = 127 - 15 + 1;
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
      }
      out = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
  } else {
    out = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float value;
  std::memcpy(&value, &out, sizeof value);
  return value;
}

// The caller keeps index within the tensor's elementCount().
float tensorElement(const TensorView &tensor, std::int64_t index) {
  const auto offset = static_cast<std::size_t>(index);
  switch (tensor.type) {
  case TensorType::float32: {
    float value;
    // Copied rather than dereferenced, because a header of arbitrary length can leave the data
    // unaligned.
    std::memcpy(&value, tensor.data + offset * 4, 4);
    return value;
  }
  case TensorType::float16:
  case TensorType::bfloat16: {
    std::uint16_t bits;
    std::memcpy(&bits, tensor.data + offset * 2, 2);
    return tensor.type == TensorType::float16 ? halfToFloat(bits) : bfloat16ToFloat(bits);
  }
  case TensorType::uint32:
    break;
  }
  throw ModelFileError("A weight that should hold floats holds integers.");
}

void SafeTensors::addFile(const std::filesystem::path &path, const MemoryAvailable &available) {
  const std::string file = path.filename().string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw ModelFileError("The model file " + file + " cannot be opened.", file);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    ::close(fd);
    throw ModelFileError("The model file " + file + " cannot be read.", file);
  }
  auto mapping = std::make_shared<Mapping>();
  mapping->size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file skips this, keeps address at MAP_FAILED and is
  // rejected below as malformed.
  if (mapping->size > 0) {
    std::optional<PrivateCopy> copy;
    // The descriptor is a plain int that nothing closes on unwinding.
    try {
      copy = readIntoPrivateMemory(fd, mapping->size, file, available);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (copy) {
      mapping->region = copy->region;
      mapping->regionSize = copy->regionSize;
      mapping->address = copy->start;
      mapping->copied = true;
    } else {
      mapping->region = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
      // Saved at once, since close may overwrite errno.
      const int mapError = errno;
      if (mapping->region == MAP_FAILED) {
        ::close(fd);
        // An address-space limit refuses the mapping as it refused the copy: the file is sound.
        if (mapError == ENOMEM)
          throw ModelFileError("There is not enough memory to load the model file " + file + " (" +
                                   std::to_string(mapping->size >> 20) + " MB).",
                               file);
        throw ModelFileError("The model file " + file + " cannot be read.", file);
      }
      mapping->regionSize = mapping->size;
      mapping->address = mapping->region;
    }
  }
  ::close(fd);
  const auto malformed = [&]() { return ModelFileError("The model file " + file + " is not a valid safetensors file.", file); };
  // At least eight bytes must exist for the length field, which also keeps the subtractions below
  // from wrapping.
  if (mapping->address == MAP_FAILED || mapping->size < 8)
    throw malformed();
  const auto *bytes = static_cast<const std::byte *>(mapping->address);
  std::uint64_t headerLength = 0;
  std::memcpy(&headerLength, bytes, 8);
  // Compared by subtraction, as adding 8 to a length near 2^64 would wrap and pass.
  if (headerLength > mapping->size - 8)
    throw malformed();
  Json header;
  try {
    header = Json::parse(reinterpret_cast<const char *>(bytes + 8), reinterpret_cast<const char *>(bytes + 8 + headerLength));
  } catch (const Json::exception &) {
    throw malformed();
  }
  if (!header.is_object())
    throw malformed();
  // The header's data_offsets count from here, not from the start of the file.
  const std::byte *dataStart = bytes + 8 + headerLength;
  const std::size_t dataSize = mapping->size - 8 - headerLength;
  for (const auto &[name, entry] : header.items()) {
    if (name == "__metadata__")
      continue;
    if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") || !entry.contains("data_offsets"))
      throw malformed();
    const Json &dtype = entry.at("dtype");
    TensorView view;
    if (dtype == "F32")
      view.type = TensorType::float32;
    else if (dtype == "F16")
      view.type = TensorType::float16;
    else if (dtype == "BF16")
      view.type = TensorType::bfloat16;
    else if (dtype == "U32")
      view.type = TensorType::uint32;
    else
      throw ModelFileError("The model file " + file + " holds an unsupported tensor type.", file);
    const Json &shape = entry.at("shape");
    const Json &offsets = entry.at("data_offsets");
    if (!shape.is_array() || !offsets.is_array() || offsets.size() != 2 || !offsets[0].is_number_unsigned() ||
        !offsets[1].is_number_unsigned())
      throw malformed();
    // A header may lie: every dimension and the byte count are checked, so no product wraps
    // around to a size that happens to match the offsets.
    std::uint64_t byteCount = elementSize(view.type);
    // An F32 weight of shape [2, 3] grows from 4 to 8 to 24 bytes, and its offsets must span
    // exactly 24.
    for (const Json &dimension : shape) {
      if (!dimension.is_number_unsigned())
        throw malformed();
      const auto extent = dimension.get<std::uint64_t>();
      const std::optional<std::uint64_t> grown = checkedMultiply(byteCount, extent);
      // The extent needs its own limit because shape stores signed values and an earlier zero
      // dimension keeps the product at 0 however large this one is.
      if (extent > static_cast<std::uint64_t>(INT64_MAX) || !grown)
        throw ModelFileError("The model file " + file + " gives the weight " + name + " a shape too large to hold.", file);
      byteCount = *grown;
      view.shape.push_back(static_cast<std::int64_t>(extent));
    }
    const auto begin = offsets[0].get<std::uint64_t>();
    const auto end = offsets[1].get<std::uint64_t>();
    // The order matters: once begin <= end is known, end - begin cannot wrap.
    if (begin > end || end > dataSize || end - begin != byteCount)
      throw malformed();
    view.data = dataStart + begin;
    view.byteCount = static_cast<std::size_t>(end - begin);
    // tensors_ is shared by all files added, so a name repeated in another shard is caught too.
    if (!tensors_.emplace(name, std::move(view)).second)
      throw ModelFileError("The model files name the weight " + name + " twice.", file);
  }
  mappings_.push_back(std::move(mapping));
}

// Counts file sizes, not region sizes, so the alignment room is left out.
std::size_t SafeTensors::privateBytes() const {
  std::size_t bytes = 0;
  for (const auto &mapping : mappings_)
    if (mapping->copied)
      bytes += mapping->size;
  return bytes;
}

// The index wins when both it and model.safetensors are present.
SafeTensors SafeTensors::openFolder(const std::filesystem::path &folder, const MemoryAvailable &available) {
  SafeTensors weights;
  const auto index = folder / "model.safetensors.index.json";
  if (!std::filesystem::exists(index)) {
    if (!std::filesystem::exists(folder / "model.safetensors"))
      throw ModelFileError("The model folder has no model.safetensors.", "model.safetensors");
    weights.addFile(folder / "model.safetensors", available);
    return weights;
  }
  // Many weights name the same shard; the set loads each once, where a second load would fail on
  // duplicate names.
  std::set<std::string> shards;
  try {
    const Json json = Json::parse(readFile(index, smallFileByteLimit()));
    for (const auto &[name, shard] : json.at("weight_map").items())
      shards.insert(shard.get<std::string>());
  } catch (const Json::exception &) {
    throw ModelFileError("The weight index model.safetensors.index.json is malformed.", "model.safetensors.index.json");
  }
  for (const std::string &shard : shards) {
    const std::filesystem::path relative(shard);
    // Only a bare file name passes. "sub/a.safetensors" and absolute paths have a parent path,
    // while "." and ".." have none and are refused by name.
    if (shard.empty() || relative.has_parent_path() || shard == "." || shard == "..")
      throw ModelFileError("The weight index names a shard outside the model folder.", "model.safetensors.index.json");
    weights.addFile(folder / relative, available);
  }
  return weights;
}

// The reference stays valid when more files are added, since std::map does not move its entries on
// insertion.
const TensorView &SafeTensors::tensor(const std::string &name) const {
  const auto found = tensors_.find(name);
  if (found == tensors_.end())
    throw ModelFileError("The model files have no weight " + name + ".");
  return found->second;
}

} // namespace lv
