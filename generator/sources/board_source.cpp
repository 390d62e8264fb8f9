/*
 * Turns the command line's choice of board into a source of totals, and offers helpers for opening
 * and reading board files. ParseBoardChoice checks the texts and fills a BoardChoice;
 * MakeBoardSource then takes the source of the named package, or the one for the BBS files, and
 * wraps it in GivenTotals when a total was given. The file helpers let their caller decide about a
 * missing file, while errors in opening, measuring or reading end the program.
 */
#include "generator/sources/board_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/file_or_exit.h"
#include "common/text_helpers.h"
#include "generator/sources/bbs_files_source.h"
#include "generator/sources/enigma_source.h"
#include "generator/sources/synchronet_source.h"
#include "generator/sources/wwiv_source.h"
#include "platform/base/dos_error.h"
#include "platform/files/dos_files.h"

namespace tovik {

namespace {

// The packages --bbs reads, each a module of its own: what --bbs calls it, the source it
// makes for the directory given after the ':', and what that directory is (--help).
struct BoardPackage {
  // Has to be in lower case: ParseBoardChoice lowers the user's text before it is compared.
  const char* Name;
  std::unique_ptr<BoardSource> (*Make)(const GeneratorContext& run, const std::string& dir);
  const char* Help;
  bool (*Readable)() = nullptr;  // false: this build refuses the package, and --help omits it
};

constexpr BoardPackage PACKAGES[] = {
    {"synchronet", MakeSynchronetSource, "Synchronet 3.20 or later: DIR is its ctrl directory"},
    {"wwiv", MakeWwivSource, "WWIV 5: DIR is the BBS's directory, the one holding data"},
    {"enigma", MakeEnigmaSource, "ENiGMA: DIR is its db directory (read through SQLite)",
     EnigmaBoardsReadable},
};

// Finds packages this build does not offer as well; refusing those is left to their Make.
const BoardPackage* FindPackage(const std::string& name) {
  for (const BoardPackage& package : PACKAGES) {
    if (name == package.Name) {
      return &package;
    }
  }
  return nullptr;
}

bool Offered(const BoardPackage& package) {
  return package.Readable == nullptr || package.Readable();
}

// "synchronet:DIR, wwiv:DIR or enigma:DIR": the packages this build reads.
std::string PackageChoices() {
  std::vector<const char*> names;
  for (const BoardPackage& package : PACKAGES) {
    if (Offered(package)) {
      names.push_back(package.Name);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined by "or", the ones between by a comma; two names give "synchronet:DIR
    // or wwiv:DIR".
    text += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    text += names[i];
    text += ":DIR";
  }
  return text;
}

bool ParseTotal(const std::string& text, int32_t* value) {
  // Ten digits are enough for 2147483647 and keep n far inside 64 bits. Leading zeros count
  // towards the ten. The range is tested after the loop, so 2147483648 is refused there.
  if (text.empty() || text.size() > 10) {
    return false;
  }
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    n = n * 10 + (c - '0');
  }
  if (n > INT32_MAX) {
    return false;
  }
  *value = static_cast<int32_t>(n);
  return true;
}

// Totals given on the command line in place of what the board's files say.
class GivenTotals : public BoardSource {
 public:
  GivenTotals(std::unique_ptr<BoardSource> files, const BoardChoice& choice)
      : files_(std::move(files)), choice_(choice) {}

  // files_ is used only when the total is not given, and in that case MakeBoardSource has made a
  // source.
  int32_t ReadCalls() override { return choice_.Calls ? *choice_.Calls : files_->ReadCalls(); }

  MessagesReading ReadMessages() override {
    if (!choice_.Messages) {
      return files_->ReadMessages();
    }
    MessagesReading given;
    given.Sum = static_cast<uint32_t>(*choice_.Messages);
    return given;
  }

  // A given total cannot change between readings, so the first one stands.
  MessagesReading RecheckMessages(const MessagesReading& first) override {
    return choice_.Messages ? first : files_->RecheckMessages(first);
  }

  // Asked for whichever totals were given, so here files_ may be null; the history is then empty.
  std::vector<DayCounts> DailyHistory(const DosDate& today) override {
    return files_ ? files_->DailyHistory(today) : std::vector<DayCounts>{};
  }

 private:
  std::unique_ptr<BoardSource> files_;  // null when both totals are given and no --bbs
  BoardChoice choice_;
};

// A choice that names no package matches no entry and falls back to the BBS files.
std::unique_ptr<BoardSource> PackageSource(const GeneratorContext& run, const BoardChoice& choice,
                                           const SettingsRecord& record) {
  const BoardPackage* package = FindPackage(choice.Package);
  return package != nullptr ? package->Make(run, choice.Directory)
                            : MakeBbsFilesSource(run, record);
}

}  // namespace

// On false, *error holds the message and *choice may already hold the options accepted before the
// bad one.
bool ParseBoardChoice(const std::string* bbs, const std::string* calls, const std::string* messages,
                      BoardChoice* choice, std::string* error) {
  *choice = {};
  if (bbs != nullptr) {
    // Split at the first colon, so the directory may contain more: "WWIV:C:\BBS" gives "wwiv" and
    // "C:\BBS".
    const std::size_t colon = bbs->find(':');
    std::string package = bbs->substr(0, colon);
    for (char& c : package) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // Without the npos test a bare "wwiv" would pass: colon + 1 wraps to 0, and the whole text
    // would become the directory.
    if (FindPackage(package) == nullptr || colon == std::string::npos || colon + 1 == bbs->size()) {
      *error = "--bbs wants " + PackageChoices() + ", not '" + *bbs + "'";
      return false;
    }
    choice->Package = package;
    choice->Directory = bbs->substr(colon + 1);
  }
  struct Total {
    const char* option;
    const std::string* text;
    std::optional<int32_t>* value;
  };
  for (const Total& total : {Total{"--calls", calls, &choice->Calls},
                             Total{"--messages", messages, &choice->Messages}}) {
    if (total.text == nullptr) {
      continue;
    }
    int32_t value = 0;
    if (!ParseTotal(*total.text, &value)) {
      *error = std::string(total.option) + " wants a total from 0 to 2147483647, not '" +
               *total.text + "'";
      return false;
    }
    *total.value = value;
  }
  return true;
}

std::unique_ptr<BoardSource> MakeBoardSource(const GeneratorContext& run, const BoardChoice& choice,
                                             const SettingsRecord& record) {
  if (!choice.Calls && !choice.Messages) {
    return PackageSource(run, choice, record);
  }
  std::unique_ptr<BoardSource> files;
  // A named package gets its source even when both totals are given, because its daily history is
  // still wanted. With both totals and no package, no source for files is made.
  if (!choice.Calls || !choice.Messages || !choice.Package.empty()) {
    files = PackageSource(run, choice, record);
  }
  return std::make_unique<GivenTotals>(std::move(files), choice);
}

std::string BoardPackagesHelp() {
  std::size_t width = 0;
  for (const BoardPackage& package : PACKAGES) {
    // Measured over all packages, offered or not, so the width does not depend on the build.
    width = std::max(width, std::string(package.Name).size());
  }
  std::string text;
  for (const BoardPackage& package : PACKAGES) {
    if (!Offered(package)) {
      continue;
    }
    const std::string left = std::string("  ") + package.Name + ":DIR";
    // The 6 stands for the two leading blanks and ":DIR", the 2 for the gap. With a longest name
    // of 10, "wwiv" has a left part of 10 characters and gets 8 blanks, so its help starts after
    // 18 characters, as that of "synchronet" does after 16 and 2.
    text += left + std::string(width + 6 + 2 - left.size(), ' ') + package.Help + "\n";
  }
  return text;
}

void BoardFileInvalid(const std::string& name, const std::string& what) {
  ExitProgram(DOS_INVALID_DATA, {"\a*** Error: " + name + " holds invalid data: " + what});
}

// The caller chooses the exit code, which can be the one OpenBoardFile left in *missing_code.
void BoardFileMissing(int code, const std::string& name) {
  ExitProgram(code, {"\a*** Error: " + name + " not found"});
}

// False means only that the file or its path does not exist, and *missing_code is set only then.
// On true the file is left open for the caller.
bool OpenBoardFile(const DosDirectory& board, const std::string& name, DosFile* file,
                   int* missing_code) {
  DosError err;
  if (!file->OpenRead(board, name, &err)) {
    if (err.Code == DOS_FILE_NOT_FOUND || err.Code == DOS_PATH_NOT_FOUND) {
      *missing_code = err.Code;
      return false;
    }
    ExitWithReport(err);
  }
  if (!file->IsRegularFile()) {
    BoardFileInvalid(name, "no plain file");
  }
  return true;
}

// *whole is set only once the size is known, so it means nothing after MISSING or NOT_PLAIN. With
// a tail of 100, a file of 250 bytes is read from offset 150.
SmallFile ReadFileTail(const DosDirectory& board, const std::string& name, std::size_t tail,
                       std::string* bytes, bool* whole) {
  bytes->clear();
  DosFile file;
  DosError err;
  if (!file.OpenRead(board, name, &err)) {
    if (err.Code == DOS_FILE_NOT_FOUND || err.Code == DOS_PATH_NOT_FOUND) {
      return SmallFile::MISSING;
    }
    ExitWithReport(err);
  }
  if (!file.IsRegularFile()) {
    return SmallFile::NOT_PLAIN;
  }
  uint64_t size = 0;
  if (!file.Size(&size, &err)) {
    ExitWithReport(err);
  }
  *whole = size <= tail;
  if (!*whole && !file.Seek(size - tail, &err)) {
    ExitWithReport(err);
  }
  // One byte more than asked tells a file that grew meanwhile from one that did not.
  bytes->resize(tail + 1);
  std::size_t got = 0;
  if (!file.Read(bytes->data(), bytes->size(), &got, &err)) {
    ExitWithReport(err);
  }
  CloseOrExit(file);
  bytes->resize(got);
  // Of the tail + 1 bytes read, the first is dropped. A file of 60 bytes that grows to 200 before
  // the read gives 101 bytes for a tail of 100; the last 100 of those stay, and the file no longer
  // counts as whole.
  if (got > tail) {
    bytes->erase(0, got - tail);
    *whole = false;
  }
  return SmallFile::READ;
}

// A file of exactly limit bytes is still READ. After TOO_LARGE bytes is not empty: it holds the
// tail that was read.
SmallFile ReadSmallFile(const DosDirectory& board, const std::string& name, std::size_t limit,
                        std::string* bytes) {
  bool whole = false;
  const SmallFile read = ReadFileTail(board, name, limit, bytes, &whole);
  return read == SmallFile::READ && !whole ? SmallFile::TOO_LARGE : read;
}

}  // namespace tovik
