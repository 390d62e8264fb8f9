/*
 * Checks buffered text files against a real temporary directory, counting the writes that reach
 * it. The tests follow the order a caller must keep: OpenBuffered binds name and buffer,
 * RewriteBuffered or ResetBuffered opens the file, and CloseBuffered or ReleaseBuffer ends the
 * use. They pin down when bytes leave the buffer, that a rewritten file replaces the old one only
 * at a successful close, and that failures leave the old contents whole.
 */
#include "common/buffered_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/fault_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_counter.h"

namespace tovik::test {
namespace {

// Byte i is i * 31 + 7 cut to 8 bits: 7, 38, 69 and so on. As 31 is odd, all 256 values appear
// before the pattern repeats; byte 8 is 255, which a reader must not confuse with its -1 for the
// end.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i * 31 + 7);
  }
  return bytes;
}

class BufferedTextTest : public ::testing::Test {
 protected:
  BufferedTextTest() { dir_handle_.Watch(&writes_); }
  TempDir dir_;
  WriteCounter writes_;
  // Made from dir_, so it must be declared after it; coming after writes_ too, it is destroyed
  // before the counter it was given.
  DosDirectory dir_handle_ = dir_.Handle();
};

TEST_F(BufferedTextTest, OpenBindsTheFirst79CharactersAndTakesTheBuffer) {
  BufferedText file;
  const std::string name(100, 'n');
  OpenBuffered(file, dir_handle_, name, 4096);
  EXPECT_EQ(file.Name, name.substr(0, 79));
  EXPECT_EQ(file.Buffer.size(), 4096u);
  EXPECT_FALSE(file.Input.IsOpen());
  EXPECT_FALSE(file.Output.IsOpen());
  ReleaseBuffer(file);
  // Capacity, not size, shows that the memory itself was given back; a cleared string could still
  // hold it.
  EXPECT_EQ(file.Buffer.capacity(), 0u);
}

TEST_F(BufferedTextTest, WritesReachTheDiskOnlyInWholeBuffersAndTheLastPart) {
  dir_.Write("TOVIK.ASC", "old screen");
  const std::string text = Pattern(10000);
  BufferedText file;
  DosError err;
  OpenBuffered(file, dir_handle_, "TOVIK.ASC", 4096);
  ASSERT_TRUE(RewriteBuffered(file, &err));
  // Counted from here, so that anything RewriteBuffered wrote stays out of the numbers below.
  const int start = writes_.Writes();

  // Written in pieces that do not line up with the buffer.
  struct Step {
    std::size_t upto;  // bytes handed over so far
    int writes;        // write calls so far
    long on_disk;      // bytes in the replacement so far
  };
  // Byte 4096 fills the buffer and sends it out at once, without waiting for the next byte. At
  // 5000, 904 bytes wait in memory; at 10000, 1808 are left for the close.
  const Step steps[] = {{1, 0, 0},       {4095, 0, 0},    {4096, 1, 4096}, {5000, 1, 4096},
                        {8191, 1, 4096}, {8192, 2, 8192}, {10000, 2, 8192}};
  std::size_t done = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.upto);
    ASSERT_TRUE(WriteBuffered(file, std::string_view(text).substr(done, s.upto - done), &err));
    done = s.upto;
    EXPECT_EQ(writes_.Writes() - start, s.writes);
    EXPECT_EQ(TemporarySize(dir_.path(), "TOVIK.ASC"), s.on_disk);
    EXPECT_EQ(dir_.Read("TOVIK.ASC"), "old screen");  // replaced only at close
  }
  ASSERT_TRUE(CloseBuffered(file, &err));
  EXPECT_EQ(writes_.Writes() - start, 3);  // 4096, 4096, 1808
  EXPECT_EQ(dir_.Read("TOVIK.ASC"), text);
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.ASC"});
  EXPECT_EQ(file.Buffer.capacity(), 0u);
}

TEST_F(BufferedTextTest, AnExactMultipleNeedsNoExtraWrite) {
  BufferedText file;
  DosError err;
  OpenBuffered(file, dir_handle_, "EXACT.TXT", 16);
  ASSERT_TRUE(RewriteBuffered(file, &err));
  const int start = writes_.Writes();
  ASSERT_TRUE(WriteLineBuffered(file, std::string(30, 'x'), &err));  // 30 + CR LF = 32
  ASSERT_TRUE(CloseBuffered(file, &err));
  // The 32 bytes are exactly two buffers of 16, so the close finds nothing left to write.
  EXPECT_EQ(writes_.Writes() - start, 2);
  EXPECT_EQ(dir_.Read("EXACT.TXT"), std::string(30, 'x') + "\r\n");

  OpenBuffered(file, dir_handle_, "EMPTY.TXT", 16);  // prepared again after closing
  ASSERT_TRUE(RewriteBuffered(file, &err));
  ASSERT_TRUE(CloseBuffered(file, &err));
  EXPECT_TRUE(dir_.Exists("EMPTY.TXT"));
  EXPECT_EQ(dir_.Read("EMPTY.TXT"), "");
}

TEST_F(BufferedTextTest, ReadsEveryByteThroughTheBufferAndRewinds) {
  // Sizes around the 8-byte buffer: empty, one byte, one short, exact, one over, and 100 for
  // twelve full buffers and a part of 4.
  for (const std::size_t size : {0u, 1u, 7u, 8u, 9u, 100u}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    dir_.Write("pick.lst", bytes);
    BufferedText file;
    DosError err;
    OpenBuffered(file, dir_handle_, "PICK.LST", 8);
    ASSERT_TRUE(ResetBuffered(file, &err));
    // The second pass shows that a rewind starts again from the first byte even after the end was
    // reached.
    for (int pass = 0; pass < 2; ++pass) {
      std::string got;
      while (!EofBuffered(file, &err)) {
        const int c = ReadByteBuffered(file, &err);
        ASSERT_GE(c, 0);
        got += static_cast<char>(c);
      }
      EXPECT_EQ(err.Code, 0);
      EXPECT_EQ(got, bytes);
      // Reading past the end gives -1 with the code still 0; a caller tells the end from a failure
      // by err.Code.
      EXPECT_EQ(ReadByteBuffered(file, &err), -1);
      EXPECT_EQ(err.Code, 0);
      ASSERT_TRUE(RewindBuffered(file, &err));
    }
    ASSERT_TRUE(CloseBuffered(file, &err));
    EXPECT_EQ(file.Buffer.capacity(), 0u);
  }
}

TEST_F(BufferedTextTest, FailuresLeaveTheOldFileAndReleaseTheBuffer) {
  BufferedText file;
  DosError err;
  OpenBuffered(file, dir_handle_, "MISSING.PCK", 8192);
  EXPECT_FALSE(ResetBuffered(file, &err));
  EXPECT_EQ(err.Code, DOS_FILE_NOT_FOUND);
  EXPECT_EQ(err.File, "MISSING.PCK");
  ReleaseBuffer(file);
  EXPECT_EQ(file.Buffer.capacity(), 0u);

  OpenBuffered(file, dir_handle_, "NODIR\\TOVIK.ANS", 4096);
  EXPECT_FALSE(RewriteBuffered(file, &err));
  EXPECT_EQ(err.Code, DOS_PATH_NOT_FOUND);
  ReleaseBuffer(file);

  // Abandoned after writing more than a buffer: the old file is whole, nothing left behind.
  dir_.Write("TOVIK.ANS", "old");
  OpenBuffered(file, dir_handle_, "tovik.ans", 16);
  ASSERT_TRUE(RewriteBuffered(file, &err));
  ASSERT_TRUE(WriteBuffered(file, Pattern(40), &err));
  ReleaseBuffer(file);
  EXPECT_EQ(dir_.Read("TOVIK.ANS"), "old");
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"TOVIK.ANS"});

  // Out of order: no open file is an invalid handle.
  OpenBuffered(file, dir_handle_, "X.TXT", 16);
  EXPECT_FALSE(WriteBuffered(file, "x", &err));
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
  EXPECT_FALSE(RewindBuffered(file, &err));
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
  ReleaseBuffer(file);
  EXPECT_FALSE(RewriteBuffered(file, &err));  // no buffer any more
  EXPECT_EQ(err.Code, DOS_INVALID_HANDLE);
}

TEST_F(BufferedTextTest, AFullDiskFailsTheWriteAndKeepsTheOldScreen) {
  TmpfsMount disk(dir_.File("disk"), 64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  dir_.Write("disk/TOVIK.ASC", "old screen");
  // The old screen has to be written before the disk is filled, or it would find no room itself.
  ASSERT_TRUE(disk.Fill("filler"));
  BufferedText file;
  DosError err;
  OpenBuffered(file, dir_handle_, disk.path() + "\\TOVIK.ASC", 4096);
  ASSERT_TRUE(RewriteBuffered(file, &err));
  ASSERT_TRUE(WriteBuffered(file, Pattern(100), &err));  // still in the buffer
  // The 100 bytes first go to the disk here, so a full disk shows only in the result of the close,
  // which callers must check.
  EXPECT_FALSE(CloseBuffered(file, &err));
  EXPECT_EQ(err.Code, DOS_WRITE_FAILED);
  EXPECT_EQ(file.Buffer.capacity(), 0u);
  EXPECT_EQ(dir_.Read("disk/TOVIK.ASC"), "old screen");
  // Only the old file and the filler remain: the failed close also removed its temporary.
  EXPECT_EQ(DirectoryEntries(disk.path()), (std::vector<std::string>{"TOVIK.ASC", "filler"}));
}

}  // namespace
}  // namespace tovik::test
