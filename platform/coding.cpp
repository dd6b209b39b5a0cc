#include "platform/coding.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "record images are little-endian; add byte swaps for this host");

namespace qorvan::platform {
namespace {
template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
template <typename T>
std::string Pack(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}
template <typename T>
T Unpack(std::string_view b) {
  char buf[sizeof(T)] = {};
  // At most sizeof(T) bytes are copied into a zeroed buffer, so bytes past sizeof(T) are ignored.
  // For example, CVL of the two bytes 01 00 gives 1, because the upper two bytes stay zero.
  std::memcpy(buf, b.data(), b.size() < sizeof(T) ? b.size() : sizeof(T));
  return Load<T>(buf);
}
}  // namespace

std::string MKI(int16_t v) { return Pack(v); }
std::string MKL(int32_t v) { return Pack(v); }
std::string MKS(float v) { return Pack(v); }
std::string MKD(double v) { return Pack(v); }
int16_t CVI(std::string_view b) { return Unpack<int16_t>(b); }
int32_t CVL(std::string_view b) { return Unpack<int32_t>(b); }
float CVS(std::string_view b) { return Unpack<float>(b); }
double CVD(std::string_view b) { return Unpack<double>(b); }

int16_t LoadI16(const char* p) { return Load<int16_t>(p); }
int32_t LoadI32(const char* p) { return Load<int32_t>(p); }
uint32_t LoadU32(const char* p) { return Load<uint32_t>(p); }
float LoadF32(const char* p) { return Load<float>(p); }
double LoadF64(const char* p) { return Load<double>(p); }
void StoreI16(char* p, int16_t v) { Store(p, v); }
void StoreI32(char* p, int32_t v) { Store(p, v); }
void StoreU32(char* p, uint32_t v) { Store(p, v); }
void StoreF32(char* p, float v) { Store(p, v); }
void StoreF64(char* p, double v) { Store(p, v); }

}  // namespace qorvan::platform
