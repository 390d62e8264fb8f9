// The key decoder on arbitrary terminal input: no crash, nothing left hanging once the
// escape delay has passed, at most one key per byte, and the same keys however the bytes
// are cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

std::vector<tovik::PcKey> Drain(tovik::KeyDecoder& decoder) {
  std::vector<tovik::PcKey> keys;
  while (decoder.HasKey()) {
    keys.push_back(decoder.NextKey());
  }
  return keys;
}

bool Same(const std::vector<tovik::PcKey>& a, const std::vector<tovik::PcKey>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Char != b[i].Char || a[i].Scan != b[i].Scan) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte chooses where reads are cut; the rest is the input.
  const uint8_t cut_seed = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  tovik::KeyDecoder whole;
  whole.Feed(input);
  whole.Elapse(tovik::ESCAPE_DELAY);
  const std::vector<tovik::PcKey> keys = Drain(whole);
  if (whole.Incomplete()) {
    std::abort();
  }
  if (keys.size() > input.size()) {
    std::abort();
  }
  for (const tovik::PcKey& key : keys) {
    if (key.Char == 0 && key.Scan == 0) {
      std::abort();  // 0 always comes with a scan code
    }
    if (key.Char != 0 && key.Scan != 0) {
      std::abort();
    }
  }

  tovik::KeyDecoder pieces;
  std::vector<tovik::PcKey> piece_keys;
  std::size_t at = 0;
  std::size_t step = 1 + cut_seed % 7;
  while (at < input.size()) {
    const std::size_t n = step < input.size() - at ? step : input.size() - at;
    pieces.Feed(input.substr(at, n));
    for (const tovik::PcKey& key : Drain(pieces)) {
      piece_keys.push_back(key);
    }
    at += n;
    step = 1 + (step * 5 + cut_seed) % 11;
  }
  pieces.Elapse(tovik::ESCAPE_DELAY);
  for (const tovik::PcKey& key : Drain(pieces)) {
    piece_keys.push_back(key);
  }
  if (!Same(keys, piece_keys)) {
    std::abort();
  }
  return 0;
}
