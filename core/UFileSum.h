#pragma once
// Checksums of stored files and the sealed text their companions are written
// in. A companion keeps the sum of the file it was written with, so a load can
// tell a file damaged in place from one written whole.
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// CRC-32 (the zip polynomial); the second form continues a running sum.
uint32_t Crc32(std::string_view bytes);
uint32_t Crc32(uint32_t crc, std::string_view more);

struct TStoredFileSum {
  uint32_t Crc = 0;
  uint64_t Size = 0;
  bool operator==(const TStoredFileSum&) const = default;
};
TStoredFileSum SumOf(std::string_view bytes);
// "XXXXXXXX size", and back.
std::string SumText(const TStoredFileSum& sum);
bool ParseSum(std::string_view s, TStoredFileSum& sum);

// Appends "end XXXXXXXX\n", the sum of everything before it.
std::string SealText(std::string text);
// The text between the header line and the end line, when the text starts
// with the header and its end line checks; else false with the reason.
bool UnsealText(std::string_view text, std::string_view header, std::string_view& body, std::string& why);

}  // namespace core
