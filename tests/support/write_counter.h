#pragma once
#include "platform/files/dos_directory.h"

// Counts the write calls made to the files opened through the directories it watches
// (DosDirectory::Watch), for the budgets the tests assert.
namespace tovik::test {

class WriteCounter : public FileSteps {
 public:
  void BeforeWrite() override { ++writes_; }
  int Writes() const { return writes_; }

 private:
  int writes_ = 0;
};

}  // namespace tovik::test
