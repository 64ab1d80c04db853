// Safetensors weights read into memory: one file or the shards named by model.safetensors.index.json.
#pragma once

#include "core/llm/MemoryHeadroom.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv {

enum class TensorType { float32, float16, bfloat16, uint32 };

// One tensor of a read file; `data` stays valid while its SafeTensors lives.
struct TensorView {
  TensorType type = TensorType::float32;
  std::vector<std::int64_t> shape;
  const std::byte *data = nullptr;
  std::size_t byteCount = 0;

  std::int64_t elementCount() const;
};

class SafeTensors {
public:
  // Reads model.safetensors, or every shard the index names, into memory. Throws ModelFileError for a missing
  // file, a malformed header, an unsupported data type, a tensor outside its file, or a file that no
  // memory can be had for. Each file is copied into private memory only where `available` leaves room
  // for it (privateCopyFits); otherwise it is mapped.
  static SafeTensors openFolder(const std::filesystem::path &folder, const MemoryAvailable &available = systemMemoryAvailable());
  // Reads one file and adds its tensors; a name seen twice throws ModelFileError.
  void addFile(const std::filesystem::path &path, const MemoryAvailable &available = systemMemoryAvailable());

  // The bytes of the files copied into private memory (the rest are mapped).
  std::size_t privateBytes() const;

  bool contains(const std::string &name) const { return tensors_.contains(name); }
  // Throws ModelFileError when absent.
  const TensorView &tensor(const std::string &name) const;
  const std::map<std::string, TensorView> &tensors() const { return tensors_; }

private:
  struct Mapping;
  std::vector<std::shared_ptr<Mapping>> mappings_;
  std::map<std::string, TensorView> tensors_;
};

// float16 and bfloat16 to float; the second in line, as weight layouts convert every group's scale.
float halfToFloat(std::uint16_t bits);
inline float bfloat16ToFloat(std::uint16_t bits) {
  const std::uint32_t wide = static_cast<std::uint32_t>(bits) << 16;
  float value;
  std::memcpy(&value, &wide, sizeof value);
  return value;
}
// Element `index` of a float tensor (float32, float16 or bfloat16) as float.
float tensorElement(const TensorView &tensor, std::int64_t index);

} // namespace lv
