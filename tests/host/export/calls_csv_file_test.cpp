/*
 * Checks how calls become CSV text and how that text reaches a file or standard output. The field,
 * header and row functions are tested first, against literal text; the file tests then build much
 * of their expected content from CsvHeader and CsvCallRow, so a mistake in those shows up in the
 * early tests. A CallsCsvFile is used in the order Open, Add, Flush: Open writes a missing header
 * and cuts back an unfinished row, telling of the cut in its note, and failures come back as a
 * false result with an error text. Two tests put a file or a pipe in place of descriptor 1 and
 * must put the old one back before they assert.
 */
#include "host/reference/export/calls_csv_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/support/failing_writes.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

TEST(CsvTest, FieldsAreQuotedWhenTheyMustBe) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // A comma, a quote, a CR or LF, or a leading space brings quotes around the field, and a quote
  // inside is doubled, so a lone quote becomes four characters. Bytes outside ASCII pass unchanged
  // and an empty value stays empty.
  const Case cases[] = {
      {"385911234567", "385911234567"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\r\nbreak", "\"line\r\nbreak\""},
      {"lf\n", "\"lf\n\""},
      {" padded", "\" padded\""},
      {"\xC5\xA1" "ibenik", "\xC5\xA1" "ibenik"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.value), c.expected) << "value " << c.value;
}

TEST(CsvTest, RowsHaveTheFiveColumns) {
  EXPECT_EQ(CsvHeader(), "start,duration_s,number,called,amount\r\n");
  CallRow call;
  call.start = "2024-02-29 13:45:30";
  call.duration_seconds = 307;
  call.number = "0911234567";
  call.called = "01,234";
  call.amount = 12.5;
  EXPECT_EQ(CsvCallRow(call), "2024-02-29 13:45:30,307,0911234567,\"01,234\",12.5\r\n");
  // A zero amount is written as a bare 0, without decimals, and a negative duration keeps its
  // sign.
  call.amount = 0.0;
  call.duration_seconds = -60;
  EXPECT_EQ(CsvCallRow(call), "2024-02-29 13:45:30,-60,0911234567,\"01,234\",0\r\n");
}

// Texts that a spreadsheet would run as formulas get a leading "'";
// numbers as people write them stay as they are.
TEST(CsvTest, FormulasInTextsAreNeutralised) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A leading + or - is kept only when what follows reads as a number, spaces included: "+385 91
  // 234 567" stays, while "+1+1" and a lone "+" get the apostrophe. An = further in, as in
  // "385=1", does no harm, and a text that already starts with an apostrophe gets no second one.
  const Case cases[] = {
      {"=1+1", "'=1+1"},
      {"=HYPERLINK(\"http://x.example/?q\",\"click\")", "'=HYPERLINK(\"http://x.example/?q\",\"click\")"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"+1+1", "'+1+1"},
      {"-1+1", "'-1+1"},
      {"+cmd", "'+cmd"},
      {"+", "'+"},
      {"- ", "'- "},
      {"+385911234567", "+385911234567"},
      {"+385 91 234 567", "+385 91 234 567"},
      {"-60", "-60"},
      {"385=1", "385=1"},
      {"0911234567", "0911234567"},
      {"", ""},
      {"'=1", "'=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpreadsheetSafe(c.text), c.expected) << "text " << c.text;

  CallRow call;
  call.start = "2024-02-29 13:45:30";
  call.duration_seconds = 307;
  call.number = "=1+1";
  call.called = "@SUM(1,1)";
  call.amount = -1.5;
  // The apostrophe goes in before the quoting, so it stands inside the quotes of a field that has
  // a comma. The amount is a number and not a text, so -1.5 stays bare.
  EXPECT_EQ(CsvCallRow(call), "2024-02-29 13:45:30,307,'=1+1,\"'@SUM(1,1)\",-1.5\r\n");
  call.number = "+385911234567";
  call.called = "\r=1";
  EXPECT_EQ(CsvCallRow(call), "2024-02-29 13:45:30,307,+385911234567,\"'\r=1\",-1.5\r\n");
}

TEST(CsvTest, AFileGetsItsHeaderOnceAndRowsAtTheFlush) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.csv");
  const CallRow call{.start = "2024-01-01 00:00:00", .number = "1", .called = "2"};
  // The second run opens the file that the first one left, so it must find the header there and
  // append only its row.
  for (int run = 0; run < 2; ++run) {
    CallsCsvFile store;
    std::string error;
    std::string note;
    ASSERT_TRUE(store.Open(path, &error, &note)) << error;
    EXPECT_EQ(note, "");
    store.Add(call);
    EXPECT_TRUE(store.Flush(&error)) << error;
  }
  const std::string row = CsvCallRow(call);
  EXPECT_EQ(testing::ReadFile(path), CsvHeader() + row + row);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The calls file is readable and writable by its owner alone; the mask also takes in the set-id
  // and sticky bits, which must be clear.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
}

TEST(CsvTest, TheEndOfTheLastWholeRecordIsFoundAcrossPieces) {
  struct Case {
    std::vector<std::string> pieces;
    int64_t whole;
  };
  // A record ends only at a CRLF outside quotes. Quote state and a CR at a piece's end must carry
  // over to the next piece: in the case of 19, the pieces give 3 + 11 + 5 bytes, with a doubled
  // quote and the closing one split from their text, and the cut row after them is not counted.
  const Case cases[] = {
      {{""}, 0},
      {{"a,b\r\n"}, 5},
      {{"a,b\r\nc,"}, 5},
      {{"a,b\r\nc,d\r"}, 5},
      {{"a,b\r", "\nc,d\r\n"}, 10},
      {{"a,\"x\r\ny\"\r\n"}, 10},
      {{"a,\"x\r\n"}, 0},
      {{"h\r\n", "a,\"say \"\"hi", "\"\"\"\r\nb,\"cut"}, 19},
      {{"no line end"}, 0},
  };
  for (const Case& c : cases) {
    CsvRecordEnds ends;
    std::string text;
    for (const std::string& piece : c.pieces) {
      ends.Feed(piece);
      text += piece;
    }
    EXPECT_EQ(ends.whole(), c.whole) << "text " << text;
  }
}

TEST(CsvTest, ACutLastRowIsCutBackAtOpen) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.csv");
  const std::string whole = CsvHeader() + "2024-01-01 00:00:00,60,1,\"01,2\",1.5\r\n";
  struct Case {
    std::string content;
    std::string expected;
    bool noted;
  };
  // A lone CR does not finish a row, and a cut header is replaced by a full one. An empty file
  // just gets its header, with no note, since nothing was lost.
  const Case cases[] = {
      {whole, whole, false},
      {whole + "2024-01-01 00:0", whole, true},
      {whole + "2024-01-01 00:00:00,60,1,\"01,", whole, true},
      {whole + "2024-01-01 00:00:00,60,1,2,1.5\r", whole, true},
      {"start,dur", CsvHeader(), true},
      {"", CsvHeader(), false},
  };
  for (const Case& c : cases) {
    testing::WriteFile(path, c.content);
    CallsCsvFile store;
    std::string error;
    std::string note;
    ASSERT_TRUE(store.Open(path, &error, &note)) << c.content << ": " << error;
    EXPECT_EQ(testing::ReadFile(path), c.expected) << c.content;
    EXPECT_EQ(!note.empty(), c.noted) << c.content << ": " << note;
    if (c.noted) {
      // When only the header is expected, it was written anew and the whole old content was the
      // cut part: "start,dur" gives 9 bytes. Otherwise the cut part is what follows the whole
      // rows, such as 15 bytes for "2024-01-01 00:0".
      EXPECT_NE(note.find("the calls file " + path + " ended in a cut row of " +
                          std::to_string(c.content.size() - (c.expected == CsvHeader() ? 0 : c.expected.size())) +
                          " bytes"),
                std::string::npos)
          << note;
    }
  }
}

TEST(CsvTest, StandardOutputSentToAFileIsNeitherReadBackNorCut) {
  testing::TempDir dir;
  // Other output of a script that sent its standard output to a file.
  testing::WriteFile(dir.File("out.csv"), "AOC simulator at http://127.0.0.1:1/");
  // As a shell's ">> out.csv" gives it: the file is standard output.
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(dir.File("out.csv").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, STDOUT_FILENO), STDOUT_FILENO);
  ::close(file);
  // Results are kept in locals and checked after standard output is restored, as a failure message
  // printed earlier would land in the file under test.
  bool opened = false;
  bool flushed = false;
  std::string error;
  {
    CallsCsvFile store;
    std::string note;
    opened = store.Open("-", &error, &note);
    CallRow call;
    call.start = "2024-01-01 00:00:00";
    call.number = "1";
    call.called = "2";
    store.Add(call);
    flushed = opened && store.Flush(&error);
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(opened) << error;
  EXPECT_TRUE(flushed) << error;
  // The earlier text has no line end, so in a file opened by its path it would count as a cut row.
  // Here it stays, and the header follows directly after it.
  EXPECT_EQ(testing::ReadFile(dir.File("out.csv")),
            "AOC simulator at http://127.0.0.1:1/" + CsvHeader() + "2024-01-01 00:00:00,0,1,2,0\r\n");
}

TEST(CsvTest, RowsThatAPipeDidNotTakeAreCountedInOneFailurePerFlush) {
  // Standard output is a pipe whose reader takes the header, then goes, as
  // `head` does. (A named pipe given by its path is refused at open.)
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Buffered test output has to leave before descriptor 1 becomes the pipe, or it would be written
  // into the pipe later.
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout, 0);
  ASSERT_GE(::dup2(pipe_ends[1], STDOUT_FILENO), 0);
  ::close(pipe_ends[1]);
  // With the default action, a write to a pipe without a reader would kill the test process;
  // ignored, the write fails with "Broken pipe".
  void (*const previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  std::string note;
  bool opened = false;
  // Both flush results start as true, the opposite of what is expected.
  bool flushed = true;
  bool flushed_again = true;
  std::string open_error;
  std::string first;
  {
    CallsCsvFile store;
    opened = store.Open("-", &error, &note);
    // Copied because the flushes below reuse the same error string.
    open_error = error;
    ::close(pipe_ends[0]);
    CallRow call;
    call.start = "2024-01-01 00:00:00";
    call.number = "0911";
    call.called = "01";
    // More than one write's worth: the first write fails in Add, the rest at
    // the Flush.
    for (int i = 0; i < 5000; ++i) store.Add(call);
    flushed = store.Flush(&error);
    first = error;
    // The next Flush counts its own rows alone.
    store.Add(call);
    flushed_again = store.Flush(&error);
  }
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(opened) << open_error;
  EXPECT_FALSE(flushed);
  EXPECT_EQ(first, "cannot write the calls file (standard output): Broken pipe; 5000 rows are lost");
  EXPECT_FALSE(flushed_again);
  EXPECT_EQ(error, "cannot write the calls file (standard output): Broken pipe; 1 row is lost");
}

TEST(CsvTest, AFileThatTakesNoByteIsRefusedAtOpen) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.csv");
  CallsCsvFile store;
  std::string error;
  std::string note;
  {
    testing::NoFileGrowth no_growth;
    ASSERT_TRUE(no_growth.ok());
    // Open writes the header itself, so a file that cannot grow is refused here and not at the
    // first flush.
    EXPECT_FALSE(store.Open(path, &error, &note));
  }
  EXPECT_EQ(error, "cannot write the calls file " + path + ": File too large");
}

TEST(CsvTest, AnUnwritablePathOrALinkIsReported) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("target"), "kept");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link.csv").c_str()), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir.File("no/such/folder.csv"),
       "cannot open the calls file " + dir.File("no/such/folder.csv") + ": No such file or directory"},
      {dir.File("link.csv"), "cannot open the calls file " + dir.File("link.csv") + ": it is a symbolic link, not followed"},
  };
  for (const Case& c : cases) {
    CallsCsvFile store;
    std::string error;
    std::string note;
    EXPECT_FALSE(store.Open(c.path, &error, &note)) << c.path;
    EXPECT_EQ(error, c.message) << c.path;
  }
  // The refusal must come before anything is written through the link.
  EXPECT_EQ(testing::ReadFile(dir.File("target")), "kept");
}

}  // namespace
}  // namespace kalvenor::host
