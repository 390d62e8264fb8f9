// Arbitrary bytes as TOVIK.PCK and an arbitrary PickIndex (the first two bytes).
//
// Runs in a scratch directory of its own, entered for each input and left again, so the
// fuzzer's own relative paths (corpus, artifacts) keep their meaning. Directory separators and
// drive colons in the list become '_', so every name an entry gives stays inside that directory:
// the copies run, but never outside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_run.h"
#include "generator/activity_log.h"
#include "generator/pick_list.h"
#include "platform/base/dos_error.h"

namespace {

std::string scratch;
std::string home;

void WriteFile(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool MakeScratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  scratch = pattern;
  home = std::filesystem::current_path().string();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool ready = MakeScratch();
  (void)ready;
  if (chdir(scratch.c_str()) != 0) {
    std::abort();
  }
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
  WriteFile("A", "first source");
  WriteFile("B", std::string(40000, 'b'));  // more than one copy block

  uint16_t index = 1;
  if (size >= 2) {
    index = static_cast<uint16_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
  }
  std::string list(reinterpret_cast<const char*>(data), size);
  for (char& c : list) {
    if (c == '/' || c == '\\' || c == ':') {
      c = '_';
    }
  }
  WriteFile("TOVIK.PCK", list);

  try {
    const fuzz_support::FuzzRun run;
    tovik::ActivityLog log(run);  // stays off: no summary line switches it on
    tovik::PickFiles(run, "TOVIK.PCK", index, log);
  } catch (const tovik::ExitRequest&) {
    // A file error the copier does not handle itself ends the program: a clear result too.
  }
  if (index == 0) {
    std::abort();  // the next run must start on a real line
  }
  if (chdir(home.c_str()) != 0) {
    std::abort();
  }
  return 0;
}
