#include "tests/support/bbs_files.h"

namespace tovik::test {

namespace {

constexpr std::size_t USER_MESSAGES_AT = 128;

}  // namespace

std::string SysinfoBytes(uint32_t calls, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < 4 && i < size; ++i) {
    bytes[i] = static_cast<char>(calls >> (8 * i));
  }
  return bytes;
}

std::string UsersBytes(const std::vector<uint16_t>& counts, std::size_t tail, char filler) {
  std::string bytes;
  bytes.reserve(counts.size() * BBS_USER_RECORD + tail);
  for (const uint16_t count : counts) {
    std::string record(BBS_USER_RECORD, filler);
    record[USER_MESSAGES_AT] = static_cast<char>(count & 0xFF);
    record[USER_MESSAGES_AT + 1] = static_cast<char>(count >> 8);
    bytes += record;
  }
  return bytes + std::string(tail, '\xff');
}

}  // namespace tovik::test
