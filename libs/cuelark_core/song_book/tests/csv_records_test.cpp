/*
 * Tests read_csv_records, which hands each record to a callback that returns whether to go on. It
 * returns an error text only for a quote that is never closed. One table of cases feeds two tests:
 * the first compares each case against its expected records and error. The second runs an external
 * Python script on every case that reads whole and compares the script's JSON output, so both
 * readers must agree record for record.
 */
#include "song_book/csv_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cuelark/testing/temp_dir.h"

namespace cuelark::detail {
namespace {

using Records = std::vector<std::vector<std::string>>;

struct Case {
  std::string name;
  std::string text;
  Records records;         // what the reader gives, before its error if it has one
  std::string error = {};  // empty when the text reads whole
};

// Texts that spreadsheet programs write or operators type by hand, and the records each gives.
const std::vector<Case>& tricky_cases() {
  static const std::vector<Case> cases = {
      {"text after a closing quote belongs to the field",
       "Song ID,Title,Audio Path,Show Order\nT001,Opening,a.wav,1\nT002,\"Intro\" (live),b.wav,2\n"
       "T003,Ballad,c.wav,3\nT004,Finale,d.wav,4\n",
       {{"Song ID", "Title", "Audio Path", "Show Order"},
        {"T001", "Opening", "a.wav", "1"},
        {"T002", "Intro (live)", "b.wav", "2"},
        {"T003", "Ballad", "c.wav", "3"},
        {"T004", "Finale", "d.wav", "4"}}},
      {"a quote after a closed quote is plain text",
       "T1,\"A\"B\"C\",x\n\"a\"b\"\n",
       {{"T1", "AB\"C\"", "x"}, {"ab\""}}},
      {"blank after a closing quote",
       "\"T2\" ,\"Spaced\"\t,y\n\"T3\"  \n",
       {{"T2 ", "Spaced\t", "y"}, {"T3  "}}},
      {"quoted comma and line breaks",
       "T3,\"Night, Drive\",\"one\ntwo\",\"three\r\nfour\",\"five\rsix\"\nT4\n",
       {{"T3", "Night, Drive", "one\ntwo", "three\r\nfour", "five\rsix"}, {"T4"}}},
      {"doubled quotes inside quotes",
       "\"say \"\"hi\"\"\",\"\"\"\",\"\"\"\"\"\",\"\"\"x\"\"\"\n",
       {{"say \"hi\"", "\"", "\"\"", "\"x\""}}},
      {"quotes inside an unquoted field, also after a blank",
       "T4,12\" Mix,c.mp3\nT5,a\"b\"\"c, \"x\"\n",
       {{"T4", "12\" Mix", "c.mp3"}, {"T5", "a\"b\"\"c", " \"x\""}}},
      {"carriage returns alone end records", "a,b\rc,d\r\re\r", {{"a", "b"}, {"c", "d"}, {"e"}}},
      {"carriage return and line feed end records",
       "a,b\r\nc,d\r\n\r\ne",
       {{"a", "b"}, {"c", "d"}, {"e"}}},
      {"blank lines are no records, a line of spaces is",
       "\n\na\r\n\r\n\rb\n\n  \n\n",
       {{"a"}, {"b"}, {"  "}}},
      {"empty quoted fields", "\"\",,\"\"\n\"\"\n,\n", {{"", "", ""}, {""}, {"", ""}}},
      {"records of any length, the last without a line end",
       "a,b,c\nd\ne,f,g,h",
       {{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}}},
      {"a byte-order mark at the start is no text, later ones are",
       "\xEF\xBB\xBFSong ID,\xEF\xBB\xBFx\n\"歌名\",演出, 一\n",
       {{"Song ID", "\xEF\xBB\xBFx"}, {"歌名", "演出", " 一"}}},
      {"nothing", "", {}},
      {"an unclosed quote names the line it opened on",
       "Song ID,Title\nT1,\"two\nlines\"\r\rT2,\"never closed\nT3,x\n",
       {{"Song ID", "Title"}, {"T1", "two\nlines"}},
       "the quote opened on line 5 is not closed before the end of the file"},
      {"an unclosed quote on the first line",
       "\"",
       {},
       "the quote opened on line 1 is not closed before the end of the file"},
  };
  return cases;
}

// Collects every record in order. value_or("") turns "no error" into an empty string to match
// Case::error.
std::pair<Records, std::string> read_all(std::string_view text) {
  Records records;
  const auto error = read_csv_records(text, [&](std::vector<std::string>& record) {
    records.push_back(record);
    return true;
  });
  return {records, error.value_or("")};
}

TEST(CsvRecords, ReadsTrickyRecordsAsWritten) {
  for (const Case& c : tricky_cases()) {
    SCOPED_TRACE(c.name);
    const auto [records, error] = read_all(c.text);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(error, c.error);
  }
}

// The callback returns false after the first record, so reading stops there. The open quote on the
// third line is never reached and no error comes back.
TEST(CsvRecords, StopsWhenNoFurtherRecordIsWanted) {
  Records records;
  const auto error = read_csv_records("a\nb\n\"open", [&](std::vector<std::string>& record) {
    records.push_back(record);
    return false;
  });
  EXPECT_EQ(records, (Records{{"a"}}));
  EXPECT_FALSE(error);
}

// Python's csv module reads every text that reads whole into the same records. (It takes an
// unclosed quote as running to the end of the file; that text is refused here instead.)
TEST(CsvRecords, ReadsAsPythonsCsvModuleDoes) {
  testing::TempDir dir;
  // The interpreter and script paths come from the macros CUELARK_PYTHON3 and
  // CUELARK_CSV_PYTHON_SCRIPT. Each compared file is then added as a single-quoted argument.
  std::string command = fmt::format("'{}' '{}'", CUELARK_PYTHON3, CUELARK_CSV_PYTHON_SCRIPT);
  std::vector<const Case*> compared;
  for (const Case& c : tricky_cases()) {
    if (!c.error.empty()) continue;
    // Files are numbered by their place in compared, so entry i of the output belongs to
    // compared[i].
    const auto file = dir / fmt::format("case{}.csv", compared.size());
    testing::write_file(file, c.text);
    command += fmt::format(" '{}'", file.string());
    compared.push_back(&c);
  }
  // The deleter closes the pipe if an assertion returns early. release then hands the pipe to the
  // explicit pclose below so its exit status can be checked.
  std::unique_ptr<FILE, decltype(&pclose)> python(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(python);
  std::string output;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, python.get()))
    output.append(buffer, got);
  ASSERT_EQ(pclose(python.release()), 0) << output;

  // The output is one JSON array holding one list of records per file, in argument order, as the
  // size check and index pairing require.
  const auto files = nlohmann::json::parse(output);
  ASSERT_EQ(files.size(), compared.size());
  for (std::size_t i = 0; i < compared.size(); ++i) {
    SCOPED_TRACE(compared[i]->name);
    EXPECT_EQ(read_all(compared[i]->text).first, files[i].get<Records>());
  }
}

}  // namespace
}  // namespace cuelark::detail
