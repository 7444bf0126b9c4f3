/*
 * Exercises XlsxWriter end to end against the workbook reader. write_book runs create, add_sheet,
 * write_text and save in that order and stops at the first failure; read_back opens the result and
 * gives the first cell's text or a parenthesised reason. The tests check that the library's
 * refusals come back as Internal errors with its own text, that texts round-trip unchanged, and
 * that a save which fails leaves the previous file and no temporary file. Others check replacing a
 * 255-character name, saving through a symbolic link with permissions kept, and removing old
 * temporary files left beside the same book.
 */
#include "cuelark/core/xlsx/xlsx_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cuelark/core/xlsx/workbook_reader.h"
#include "cuelark/testing/file_size_limit.h"
#include "cuelark/testing/temp_dir.h"

namespace cuelark::detail {
namespace {

namespace fs = std::filesystem;
using cuelark::testing::FileSizeLimit;
using cuelark::testing::make_an_hour_old;
using cuelark::testing::read_file;
using cuelark::testing::TempDir;
using cuelark::testing::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sorted, because directory iteration order is unspecified and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The sheet is named "Sheet" and the text goes to A1 in bold; read_back looks for that sheet.
Result<void> write_book(const fs::path& target, const std::string& text) {
  auto writer = XlsxWriter::create(target);
  if (!writer) {
    return fail(writer.error());
  }
  // Returns add_sheet's own failure unchanged.
  if (auto sheet = writer->add_sheet("Sheet"); !sheet) {
    return sheet;
  }
  if (auto cell = writer->write_text(0, 0, text, CellStyle::Bold); !cell) {
    return cell;
  }
  return writer->save();
}

// The text of the first cell of the sheet write_book wrote, read back by the workbook reader.
std::string read_back(const fs::path& book) {
  auto workbook = xlsx::Workbook::open(book);
  // Failures come back as parenthesised texts, so a comparison with the expected cell text fails
  // and shows the reason.
  if (!workbook) return "(cannot open: " + workbook.error() + ")";
  auto range = workbook->read_sheet("Sheet");
  if (!range) return "(cannot read: " + range.error() + ")";
  // An empty range has no row 0 to index.
  if (range->empty()) return "(no value)";
  return std::string(range->row(0)[0].text);
}

// Covers the writer's refusals outside saving: a sheet name with brackets, a text one character
// over the length limit, and a row index past the last.
TEST(XlsxWriterTest, RefusalsOtherThanSavingAreInternalWithTheWritersText) {
  TempDir dir;
  const fs::path target = dir / "book.xlsx";
  {
    auto writer = XlsxWriter::create(target);
    ASSERT_TRUE(writer);
    auto sheet = writer->add_sheet("Set[list]");
    ASSERT_FALSE(sheet);
    EXPECT_EQ(sheet.error().kind(), CoreError::Kind::Internal);
    EXPECT_THAT(sheet.error().text(), HasSubstr("invalid characters"));
  }
  {
    auto writer = XlsxWriter::create(target);
    ASSERT_TRUE(writer->add_sheet("Sheet"));
    // 32768 characters is one more than the limit; 32767, checked next, is accepted.
    auto long_cell = writer->write_text(0, 0, std::string(32768, 'x'));
    ASSERT_FALSE(long_cell);
    EXPECT_EQ(long_cell.error(),
              CoreError::internal("String exceeds Excel's limit of 32,767 characters."));
    EXPECT_TRUE(writer->write_text(0, 0, std::string(32767, 'x')));
    // Rows count from zero, so index 1048576 is one past the last of the sheet's 1048576 rows.
    auto far_row = writer->write_number(1048576, 0, 1);
    ASSERT_FALSE(far_row);
    EXPECT_EQ(far_row.error(), CoreError::internal("Worksheet row or column index out of range."));
  }
  // Dropping an unsaved workbook writes nothing.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(XlsxWriterTest, TextsReadBackAsWritten) {
  // "_xHHHH_" in a cell stands for one character, so a text that holds it literally must
  // come back as it was, not as that character.
  const std::string cases[] = {"Mix_xface_.mp3", "a_x0041_b", "_x005F_x0041_", "_x0041_x0042_",
                               "_xD800_",        "_x12_",     "line\r\nbreak", "ctl\x01x"};
  // The cases hold an escape-like sequence inside a file name, escapes led by "_x005F" or chained,
  // a surrogate code, a code too short, CR LF and a control character; each must come back byte
  // for byte.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // A fresh folder for each case, so each text is written to a new file.
    TempDir dir;
    ASSERT_TRUE(write_book(dir / "book.xlsx", text));
    EXPECT_EQ(read_back(dir / "book.xlsx"), text);
  }
}

// While limit is in scope, writes past 2048 bytes fail with the system's "File too large", so a
// workbook with a 20000-character cell cannot be saved.
TEST(XlsxWriterTest, FailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "Song Book.xlsx";
  const std::string previous = "the operator's edited Song Book";
  write_file(target, previous);

  ::testing::internal::CaptureStderr();
  // Declared outside the block, so the limit is lifted before the checks read any files.
  Result<void> saved;
  {
    FileSizeLimit limit(2048);
    saved = write_book(target, std::string(20000, 'y'));
  }
  // The captured standard error shows whether the library printed its own report there.
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), CoreError::Kind::Io);
  EXPECT_THAT(saved.error().text(), StartsWith("Cannot write " + target.string() + ": "));
  // The library's own report travels in the error, not on standard error.
  EXPECT_THAT(saved.error().text(), HasSubstr("File too large")) << saved.error().text();
  EXPECT_THAT(stderr_text, Not(HasSubstr("[ERROR]")));
  // The previous file is unchanged and it is the only name left, so no temporary file remains.
  EXPECT_EQ(read_file(target), previous);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Song Book.xlsx"});
}

TEST(XlsxWriterTest, PartCutShortInTheLibrarysTemporaryFileFailsTheSave) {
  // The library stages every part in a temporary file before packing it. The limit lets the
  // packed workbook through but not the text's part as staged, as when only the temporary
  // folder is full.
  TempDir dir;
  const fs::path target = dir / "Song Book.xlsx";
  const std::string previous = "the operator's edited Song Book";
  write_file(target, previous);
  Result<void> saved;
  {
    FileSizeLimit limit(16384);
    // 32767 copies of one letter make the staged shared string part larger than 16384 bytes while
    // the packed workbook stays under it; the writer must notice the short part and name it.
    saved = write_book(target, std::string(32767, 'y'));
  }
  ASSERT_FALSE(saved);
  // The whole error is fixed: an Io error that names the target and the part that was cut short.
  EXPECT_EQ(saved.error(), CoreError::io("Cannot write " + target.string() +
                                         ": the workbook's part xl/sharedStrings.xml was cut "
                                         "short while saving"));
  EXPECT_EQ(read_file(target), previous);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Song Book.xlsx"});
}

// The target path is a folder holding a file, so a file cannot replace it.
TEST(XlsxWriterTest, TargetThatCannotBeReplacedIsAnIoErrorWithNothingLeft) {
  TempDir dir;
  const fs::path target = dir / "book.xlsx";
  write_file(target / "inside", "a folder in the way");
  auto saved = write_book(target, "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), CoreError::Kind::Io);
  EXPECT_THAT(saved.error().text(), StartsWith("Cannot write " + target.string() + ": "));
  // Only the folder remains, with its file intact, so the failed save left no temporary file.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.xlsx"});
  EXPECT_EQ(read_file(target / "inside"), "a folder in the way");
}

TEST(XlsxWriterTest, TheLongestFileNameIsWrittenAndReplaced) {
  TempDir dir;
  // 250 letters plus ".xlsx" make a 255-character name; saving twice makes the second save replace
  // an existing file of that name.
  const fs::path target = dir / (std::string(250, 'n') + ".xlsx");
  ASSERT_TRUE(write_book(target, "first"));
  auto saved = write_book(target, "second");
  ASSERT_TRUE(saved) << saved.error().display_text();
  // One name remains after both saves.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{target.filename().string()});
  EXPECT_EQ(read_back(target), "second");
}

// The file sits in a subfolder and is reached through a link in dir; the save goes through the
// link.
TEST(XlsxWriterTest, ReplacesThroughALinkAndKeepsTheFilesPermissions) {
  TempDir dir;
  const fs::path real = dir / "Dropbox" / "Song Book.xlsx";
  const fs::path link = dir / "Song Book.xlsx";
  write_file(real, "old");
  // Owner read and write plus group read, which must survive the replace.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, link);

  ASSERT_TRUE(write_book(link, "new"));
  // The link stays a link rather than being replaced by a file, and the new package lands in the
  // real file.
  EXPECT_TRUE(fs::is_symlink(link));
  // Zip archives begin with "PK".
  EXPECT_EQ(read_file(real).substr(0, 2), "PK");  // a zip package now
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing but the real file remains in its folder.
  EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"Song Book.xlsx"});
}

// Saves killed part way leave their temporary files beside the file they were replacing (the
// one the operator's link points to); the next save of that file removes them.
TEST(XlsxWriterTest, ASaveRemovesWhatCutShortSavesOfTheSameBookLeft) {
  TempDir dir;
  const fs::path real = dir / "Dropbox" / "Song Book.xlsx";
  const fs::path link = dir / "Song Book.xlsx";
  write_file(real, "old");
  fs::create_symlink(real, link);
  // Three temporary files an hour old: two from earlier saves of Song Book.xlsx and one from
  // another book in the same folder.
  for (const char* name :
       {".Song Book.xlsx.00c0ffee00c0ffee.tmp", ".Song Book.xlsx.5eed5eed5eed5eed.tmp",
        ".Live Show.xlsx.00c0ffee00c0ffee.tmp"}) {
    write_file(real.parent_path() / name, "PK half a workbook");
    make_an_hour_old(real.parent_path() / name);
  }
  // A save that may still be running, in another instance of the program.
  write_file(real.parent_path() / ".Song Book.xlsx.0000000000000001.tmp", "PK being written");

  // Saved through the link, so the leftovers are looked for beside the real file.
  ASSERT_TRUE(write_book(link, "new"));
  EXPECT_EQ(read_back(real), "new");
  // Only the old temporary files of this book are gone; the other book's file and the fresh one
  // stay.
  EXPECT_EQ(names_in(real.parent_path()),
            (std::vector<std::string>{".Live Show.xlsx.00c0ffee00c0ffee.tmp",
                                      ".Song Book.xlsx.0000000000000001.tmp", "Song Book.xlsx"}));
}

}  // namespace
}  // namespace cuelark::detail
