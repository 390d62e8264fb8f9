#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The BBS's files as the tests write them, from the layout the BBS defines (not from the
// program's own constants, so a wrong size or offset there shows).
namespace tovik::test {

inline constexpr std::size_t BBS_SYSINFO_RECORD = 168;
inline constexpr std::size_t BBS_USER_RECORD = 158;

// SYSINFO.BBS: the call total little-endian in the first four bytes of size bytes (one record
// by default; fewer than four bytes keep what fits).
std::string SysinfoBytes(uint32_t calls, std::size_t size = BBS_SYSINFO_RECORD);
// USERS.BBS: one record per count, the count little-endian at offset 128 and every other byte
// filler; then tail bytes 0xFF of a partial record.
std::string UsersBytes(const std::vector<uint16_t>& counts, std::size_t tail = 0,
                       char filler = 'u');

}  // namespace tovik::test
