/*
 * Tests the file in which calls wait until they can be stored, from a single record up to the
 * whole spool and its default path. Calls given to Add reach the file only with Commit, DropFront
 * takes the oldest ones out, and the next Open reads back what is left in the same order. The
 * tests therefore run a spool inside a block, let it close, and open the same path again to see
 * what was really kept. A tail cut short is repaired at Open, while damage elsewhere or an unknown
 * header is refused and the file left alone.
 */
#include "host/collector/stores/spool/call_spool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/collector/stores/spool/spool_path.h"
#include "host/collector/stores/spool/spool_record.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

// Start, duration and called number are the same for every call, so the number alone makes the
// key.
CallRow Call(int number, double amount = 1.5) {
  return CallRow{"2024-02-29 12:00:00", 60, std::to_string(number), "01", amount};
}

// Shows content and order in one comparison. The tests use it on spools just opened, where it
// lists what was read from the file.
std::vector<std::string> Numbers(const CallSpool& spool) {
  std::vector<std::string> numbers;
  for (const SpooledCall& call : spool.calls()) numbers.push_back(call.call.number);
  return numbers;
}

TEST(SpoolRecordTest, EveryFieldReadsBackWhateverBytesItHolds) {
  const SpooledCall cases[] = {
      {CallRow{"2024-02-29 12:00:00", 60, "0911", "01", 12.5}, 1700000000},
      // Separators of the format inside the texts, empty texts.
      {CallRow{"", 0, "1:2\n3", "", 0.0}, 0},
      {CallRow{"x", -5, "R 12 00000000\n", "\xc5\xa1", -0.1}, -1},
      {CallRow{"2024-01-01 00:00:00", 9000000000000000000, "9", "8", INFINITY}, 9000000000000000000},
  };
  for (const SpooledCall& given : cases) {
    std::string bytes;
    AppendSpoolRecord(given, &bytes);
    SpooledCall read;
    size_t used = 0;
    // The bytes after the record must not disturb the reading: the record has to end by itself,
    // and used must say where, so that the next one can be read from there.
    ASSERT_EQ(ReadSpoolRecord(bytes + "more", &read, &used), RecordRead::kRecord) << bytes;
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(read.call.start, given.call.start);
    EXPECT_EQ(read.call.duration_seconds, given.call.duration_seconds);
    EXPECT_EQ(read.call.number, given.call.number);
    EXPECT_EQ(read.call.called, given.call.called);
    // Compared exactly, so an amount such as -0.1 must come back as the same double and not as a
    // rounded text.
    EXPECT_EQ(read.call.amount, given.call.amount);
    EXPECT_EQ(read.spooled_at, given.spooled_at);
    // Every shorter front is a record cut short.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      // The front of no bytes counts as cut short as well. A reader of the file must therefore
      // check for its end before it asks for another record.
      EXPECT_EQ(ReadSpoolRecord(std::string_view(bytes).substr(0, cut), &read, &used), RecordRead::kCut)
          << "cut at " << cut << " of " << bytes;
    }
    // Any changed byte of a whole record is found.
    for (size_t at = 0; at < bytes.size(); ++at) {
      std::string changed = bytes;
      // Flipping one bit guarantees that the byte differs from what it was, whatever its value.
      changed[at] = static_cast<char>(changed[at] ^ 0x04);
      // Any answer but a whole record will do, because a changed length may look like a record cut
      // short and another byte like a damaged one.
      EXPECT_NE(ReadSpoolRecord(changed + "R", &read, &used), RecordRead::kRecord) << "byte " << at << " of " << bytes;
    }
  }
}

TEST(SpoolRecordTest, TheChecksumIsCrc32) {
  // The well-known check value of CRC-32 for these nine digits. Another polynomial, start value or
  // final step would give a different number and make existing spool files unreadable.
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
}

// Each test gets a folder of its own, so no spool is left over from another. The note and the
// error are shared by all opens of one test, and a test that compares the note after several opens
// clears it first.
class CallSpoolTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("calls.db.spool"); }
  testing::TempDir dir_;
  std::string note_;
  std::string error_;
};

TEST_F(CallSpoolTest, CommittedCallsAreKeptInOrderEachKeyOnceAndReadAtTheNextOpen) {
  {
    // The block ends the life of this spool before the path is opened again, since a second open
    // of a spool in use is refused.
    CallSpool spool;
    ASSERT_TRUE(spool.Open(Path(), 4, &note_, &error_)) << error_;
    EXPECT_EQ(testing::ReadFile(Path()), kSpoolHeader);
    EXPECT_EQ(spool.Add(Call(3), 100), CallSpool::Added::kAdded);
    EXPECT_EQ(spool.Add(Call(1), 101), CallSpool::Added::kAdded);
    // The same key with another amount is the same call.
    EXPECT_EQ(spool.Add(Call(3, 9.0), 102), CallSpool::Added::kAlreadyIn);
    // Calls that are added but not committed show neither in the count nor in the age of the
    // oldest.
    EXPECT_EQ(spool.committed(), 0U);
    EXPECT_EQ(spool.oldest(), 0);
    size_t lost = 0;
    ASSERT_TRUE(spool.Commit(&lost, &error_)) << error_;
    EXPECT_EQ(spool.committed(), 2U);
    EXPECT_EQ(spool.oldest(), 100);
    EXPECT_EQ(spool.Add(Call(2), 103), CallSpool::Added::kAdded);
    EXPECT_EQ(spool.Add(Call(4), 104), CallSpool::Added::kAdded);
    // The limit is 4 and the spool holds 3, 1, 2 and 4, of which two are not yet committed, so
    // waiting calls use up room too.
    EXPECT_EQ(spool.Add(Call(5), 105), CallSpool::Added::kFull);
    // A known key is recognised even when the spool is full, so the caller does not mistake a
    // duplicate for a call that found no room.
    EXPECT_EQ(spool.Add(Call(1), 106), CallSpool::Added::kAlreadyIn);
    ASSERT_TRUE(spool.Commit(&lost, &error_)) << error_;
    // Added and not committed: not in the file.
    spool.Add(Call(6), 107);
  }
  CallSpool again;
  ASSERT_TRUE(again.Open(Path(), 10, &note_, &error_)) << error_;
  EXPECT_EQ(note_, "");
  EXPECT_EQ(Numbers(again), (std::vector<std::string>{"3", "1", "2", "4"}));
  // The first amount stays: the 9.0 offered later under the same key was not written.
  EXPECT_EQ(again.calls()[0].call.amount, 1.5);
  EXPECT_EQ(again.oldest(), 100);
  // Open fills the key table from the file, so duplicates are found across a restart as well.
  EXPECT_EQ(again.Add(Call(2), 200), CallSpool::Added::kAlreadyIn);
}

TEST_F(CallSpoolTest, CallsTakenOutLeaveTheRestInOrderAlsoAfterAnotherOpen) {
  // One call, more than half of them and all five, so that the spool is also tested when nothing
  // remains.
  for (const size_t taken : {size_t{1}, size_t{3}, size_t{5}}) {
    std::filesystem::remove(Path());
    {
      CallSpool spool;
      ASSERT_TRUE(spool.Open(Path(), 10, &note_, &error_)) << error_;
      for (int i = 1; i <= 5; ++i) spool.Add(Call(i), 100 + i);
      size_t lost = 0;
      ASSERT_TRUE(spool.Commit(&lost, &error_));
      ASSERT_TRUE(spool.DropFront(taken, &error_)) << error_;
      EXPECT_EQ(spool.committed(), 5 - taken);
      // A call taken out may be spooled again; one still in it may not.
      EXPECT_EQ(spool.Add(Call(1), 200), CallSpool::Added::kAdded);
      if (taken < 5) {
        EXPECT_EQ(spool.Add(Call(5), 200), CallSpool::Added::kAlreadyIn);
      }
      ASSERT_TRUE(spool.Commit(&lost, &error_));
    }
    CallSpool again;
    ASSERT_TRUE(again.Open(Path(), 10, &note_, &error_)) << error_;
    std::vector<std::string> expected;
    for (size_t i = taken + 1; i <= 5; ++i) expected.push_back(std::to_string(i));
    expected.push_back("1");
    EXPECT_EQ(Numbers(again), expected) << "taken " << taken;
    // Call i was spooled at 100 + i, and the first one left is taken + 1: after three it is call 4
    // with 104. After all five only the new call remains, with 200.
    EXPECT_EQ(again.oldest(), taken < 5 ? static_cast<int64_t>(101 + taken) : 200);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  }
}

TEST_F(CallSpoolTest, ALastRecordCutShortIsDroppedAndTheSpoolGoesOn) {
  std::string whole;
  {
    CallSpool spool;
    ASSERT_TRUE(spool.Open(Path(), 10, &note_, &error_)) << error_;
    spool.Add(Call(1), 100);
    spool.Add(Call(2), 100);
    size_t lost = 0;
    ASSERT_TRUE(spool.Commit(&lost, &error_));
    whole = testing::ReadFile(Path());
  }
  std::string first = kSpoolHeader;
  AppendSpoolRecord(SpooledCall{Call(1), 100}, &first);
  ASSERT_EQ(whole.substr(0, first.size()), first);
  // Starts one byte into the second record, because a cut exactly between the records would leave
  // a whole file and no note. Steps of 7 keep the number of opens small.
  for (size_t cut = first.size() + 1; cut < whole.size(); cut += 7) {
    testing::WriteFile(Path(), whole.substr(0, cut));
    {
      CallSpool spool;
      note_.clear();
      ASSERT_TRUE(spool.Open(Path(), 10, &note_, &error_)) << error_ << " cut at " << cut;
      EXPECT_EQ(Numbers(spool), std::vector<std::string>{"1"});
      EXPECT_EQ(note_, "the spool " + Path() + " ended in a record cut short (" +
                           std::to_string(cut - first.size()) + " bytes), which was dropped");
      // The broken tail is removed from the file at Open, not just skipped. Otherwise the next
      // record would be written behind it and be lost or read as damage.
      EXPECT_EQ(testing::ReadFile(Path()), first);
      spool.Add(Call(3), 100);
      size_t lost = 0;
      ASSERT_TRUE(spool.Commit(&lost, &error_));
      // One host per spool.
      CallSpool second;
      // The first spool is still open in this block, so the refusal must work within one process
      // too.
      EXPECT_FALSE(second.Open(Path(), 10, &note_, &error_));
      EXPECT_EQ(error_, "the spool " + Path() + " is in use by another kalvenor-host; give each host its own --spool");
    }
    CallSpool again;
    ASSERT_TRUE(again.Open(Path(), 10, &note_, &error_)) << error_;
    EXPECT_EQ(Numbers(again), (std::vector<std::string>{"1", "3"}));
  }
}

TEST_F(CallSpoolTest, AFileThatIsNoSpoolOfThisFormatOrHasADamagedRecordIsRefused) {
  std::string two = kSpoolHeader;
  AppendSpoolRecord(SpooledCall{Call(1), 100}, &two);
  const size_t second = two.size();
  AppendSpoolRecord(SpooledCall{Call(2), 100}, &two);
  std::string damaged = two;
  // Changes a byte near the end of the first record, with a whole record behind it. That cannot be
  // a write cut short, so it is refused, and the error gives the byte where the bad record starts:
  // right after the header.
  damaged[second - 5] = 'X';
  struct Case {
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"number,called\n", " is not a spool of kalvenor-host"},
      {"kalvenor-spool 2\n", " is of another version of kalvenor-host's format than 1"},
      {damaged, " holds a damaged record at byte " + std::to_string(kSpoolHeaderSize)},
      {std::string(kSpoolHeader) + "garbage that is no record\n", " holds a damaged record at byte " +
                                                                      std::to_string(kSpoolHeaderSize)},
  };
  for (const Case& c : cases) {
    testing::WriteFile(Path(), c.bytes);
    CallSpool spool;
    EXPECT_FALSE(spool.Open(Path(), 10, &note_, &error_));
    EXPECT_EQ(error_, "the spool " + Path() + c.error + "; move it away to start with an empty spool");
    // Left as it was, for the operator to look at.
    EXPECT_EQ(testing::ReadFile(Path()), c.bytes);
  }
}

TEST_F(CallSpoolTest, OnlyARegularFileIsTaken) {
  // A folder stands where the spool should be, and Open must report it and not try to replace it.
  std::filesystem::create_directory(Path());
  CallSpool spool;
  EXPECT_FALSE(spool.Open(Path(), 10, &note_, &error_));
  EXPECT_NE(error_.find("not a regular file"), std::string::npos) << error_;
}

TEST(SpoolPathTest, BesideASqliteFileElseNamedAfterTheExchangeInTheStateFolderElseAfterTheLog) {
  const std::string x = "http://aoc.example:8080/calls";
  const std::string pg = "host=/run/postgresql dbname=calls";
  struct Case {
    std::string db;
    const char* state;
    std::string log, expected;
  };
  const Case cases[] = {
      {"/var/lib/kalvenor/calls.db", "/var/lib/kalvenor", "k.log", "/var/lib/kalvenor/calls.db.spool"},
      {"calls.db", nullptr, "", "calls.db.spool"},
      {pg, "/var/lib/kalvenor:/var/lib/other", "/var/log/k.log",
       "/var/lib/kalvenor/kalvenor-http___aoc.example_8080_calls.spool"},
      {"postgresql:///calls", "/var/lib/kalvenor/", "", "/var/lib/kalvenor/kalvenor-http___aoc.example_8080_calls.spool"},
      {pg, nullptr, "/var/log/kalvenor/host.log", "/var/log/kalvenor/host.log.spool"},
      {pg, "", "", "kalvenor-http___aoc.example_8080_calls.spool"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultSpoolPath(c.db, x, c.state, c.log), c.expected) << c.db;
  // A long key is cut, and its checksum tells it from another with the same front.
  const std::string a = DefaultSpoolPath(pg, std::string(100, 'a') + "1", nullptr, "");
  // Both keys are 101 characters long and differ only in the last, which the cut to 80 removes.
  // Without the checksum two exchanges would share one spool.
  const std::string b = DefaultSpoolPath(pg, std::string(100, 'a') + "2", nullptr, "");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.rfind("kalvenor-" + std::string(80, 'a') + "-", 0), 0U) << a;
}

}  // namespace
}  // namespace kalvenor::host
