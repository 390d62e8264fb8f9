// Arbitrary bytes of any length as TOVIK.DAT: loading (with its create, convert and wrong-size
// paths), saving, and the decode/encode round trip must neither crash nor disagree.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "common/settings_file.h"
#include "fuzz/scratch_directory.h"
#include "platform/base/dos_error.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
  }
}

// Overload resolution prefers this plain function to the template below for an exact match, so
// dates are compared part by part and every other field type with its own ==.
bool Same(const tovik::DosDate& a, const tovik::DosDate& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day;
}
template <class T>
bool Same(const T& a, const T& b) {
  return a == b;
}

// Each table entry holds a pointer to member in a variant; visit unpacks it and picks the matching
// Same. A field absent from SETTINGS_FIELDS is not compared.
bool SameRecord(const tovik::SettingsRecord& a, const tovik::SettingsRecord& b) {
  for (const tovik::SettingsField& f : tovik::SETTINGS_FIELDS) {
    if (!std::visit([&](auto member) { return Same(a.*member, b.*member); }, f.Member)) {
      return false;
    }
  }
  return true;
}

// Stream buffer iterators copy raw bytes without skipping whitespace; a file that cannot be opened
// reads as an empty string.
std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_support::EnteredScratch scratch("settings-fuzz");
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    // The inner block closes the stream, so all bytes are in the file before loading opens it.
    // Truncation matters because the directory, and the file left by the previous input, are
    // reused.
    std::ofstream out(tovik::SETTINGS_FILE_NAME, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }

  tovik::SettingsRecord record;
  tovik::ApplyDefaults(record);
  bool loaded = true;
  try {
    tovik::LoadSettings(tovik::DosDirectory::Entered(), record);
  } catch (const tovik::ExitRequest& exit) {
    loaded = false;
    // Only the wrong size ends loading here, and then the file is left as it was.
    Check(size != tovik::SETTINGS_FILE_SIZE && size != tovik::LEGACY_FILE_SIZE,
          "a 377- or 1536-byte file did not load");
    Check(exit.Code == 0 && exit.Lines.size() == 2, "unexpected exit");
    Check(ReadFile(tovik::SETTINGS_FILE_NAME) == input, "a wrong-size file was changed");
  }
  if (loaded) {
    Check(size == tovik::SETTINGS_FILE_SIZE || size == tovik::LEGACY_FILE_SIZE,
          "a wrong-size file loaded");
    Check(record.PickIndex != 0, "PickIndex 0 after loading");
    // This call is outside the try block, so an ExitRequest from saving is not taken for a refused
    // file but ends the fuzz run.
    tovik::SaveSettings(tovik::DosDirectory::Entered(), record);
    const std::string saved = ReadFile(tovik::SETTINGS_FILE_NAME);
    Check(saved == tovik::EncodeSettings(record), "the saved file is not the record");
  }

  // Decoding is stable under one more encode, whatever the bytes.
  const tovik::SettingsRecord once = tovik::DecodeSettings(input);
  const std::string encoded = tovik::EncodeSettings(once);
  Check(encoded.size() == tovik::SETTINGS_FILE_SIZE, "encoded size");
  Check(SameRecord(tovik::DecodeSettings(encoded), once), "decode/encode round trip differs");
  // Comparing bytes also covers what SameRecord cannot see, such as output that belongs to no
  // field in the table.
  Check(tovik::EncodeSettings(tovik::DecodeSettings(encoded)) == encoded, "encoding not stable");
  return 0;
}
