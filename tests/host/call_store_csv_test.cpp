/*
 * Checks the calls file at two levels: the functions that quote a field and build the header and a
 * row, and the store that writes such rows to a file in a temporary directory. The file test
 * builds its expected text with those same functions, so the exact format rests on the literal
 * strings of the first two tests.
 */
#include "host/call_store_csv.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace kalvenor::host {
namespace {

TEST(CsvTest, FieldsAreQuotedWhenTheyMustBe) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // Quotes inside a value are doubled and the whole is then enclosed, so a single quote mark comes
  // out as four. A leading blank also calls for quotes.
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
  call.amount = 0.0;
  call.duration_seconds = -60;
  EXPECT_EQ(CsvCallRow(call), "2024-02-29 13:45:30,-60,0911234567,\"01,234\",0\r\n");
}

TEST(CsvTest, AFileGetsItsHeaderOnce) {
  testing::TempDir dir;
  const std::string path = dir.File("calls.csv");
  const CallRow call{.start = "2024-01-01 00:00:00", .number = "1", .called = "2"};
  // The second run opens the file the first one left: it must append its row, even an identical
  // one, without a second header.
  for (int run = 0; run < 2; ++run) {
    CsvCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, &error)) << error;
    EXPECT_TRUE(store.Write(call));
    EXPECT_TRUE(store.Flush());
  }
  const std::string row = CsvCallRow(call);
  EXPECT_EQ(testing::ReadFile(path), CsvHeader() + row + row);
}

TEST(CsvTest, AnUnwritablePathIsReported) {
  testing::TempDir dir;
  CsvCallStore store;
  std::string error;
  EXPECT_FALSE(store.Open(dir.File("no/such/folder.csv"), &error));
  EXPECT_NE(error.find("cannot open the calls file"), std::string::npos) << error;
}

}  // namespace
}  // namespace kalvenor::host
