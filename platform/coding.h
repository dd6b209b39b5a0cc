// Little-endian packing of numbers into record bytes and back, the MKI/CVI
// family of the string and number library: Integer (2 bytes), Long (4),
// Single (4, IEEE binary32), Double (8, IEEE binary64).  One byte = one char.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qorvan::platform {

std::string MKI(int16_t v);
std::string MKL(int32_t v);
std::string MKS(float v);
std::string MKD(double v);

// The readers take the first 2/4/8 bytes; a shorter text is NUL-extended.
int16_t CVI(std::string_view bytes);
int32_t CVL(std::string_view bytes);
float CVS(std::string_view bytes);
double CVD(std::string_view bytes);

// Raw-pointer forms used by the record areas (no allocation).
int16_t LoadI16(const char* p);
int32_t LoadI32(const char* p);
uint32_t LoadU32(const char* p);
float LoadF32(const char* p);
double LoadF64(const char* p);
void StoreI16(char* p, int16_t v);
void StoreI32(char* p, int32_t v);
void StoreU32(char* p, uint32_t v);
void StoreF32(char* p, float v);
void StoreF64(char* p, double v);

}  // namespace qorvan::platform
