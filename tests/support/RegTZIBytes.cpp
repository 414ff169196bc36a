/*
 * Serializes a zone record into the registry's byte layout, all little-endian: the three 32-bit
 * biases, then the standard and daylight SYSTEMTIME, each written as its eight 16-bit fields in
 * declaration order, for 3×4 + 2×16 = 44 bytes.
 */
#include "support/RegTZIBytes.h"

#include <initializer_list>

namespace zelvix::testing {
namespace {

void WriteLe32(std::vector<uint8_t>& out, int32_t value) {
  // Going through uint32_t gives negative biases a defined bit pattern to shift: -60 becomes
  // 0xFFFFFFC4 and is written C4 FF FF FF.
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(bits >> shift));
}

void WriteLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void WriteSystemTime(std::vector<uint8_t>& out, const platform::SYSTEMTIME& t) {
  for (uint16_t field :
       {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) {
    WriteLe16(out, field);
  }
}

}  // namespace

std::vector<uint8_t> RegTZIToBytes(const common::TRegTZI& record) {
  std::vector<uint8_t> out;
  // The pieces add up to the record size, so the reserve covers the whole output.
  out.reserve(common::kRegTZISize);
  WriteLe32(out, record.Bias);
  WriteLe32(out, record.StandardBias);
  WriteLe32(out, record.DaylightBias);
  WriteSystemTime(out, record.StandardDate);
  WriteSystemTime(out, record.DaylightDate);
  return out;
}

}  // namespace zelvix::testing
