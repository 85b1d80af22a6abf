// The calls file as a sink alone, fed a scripted list of events, beside a
// store in memory.
#include "host/reference/export/calls_csv_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/support/recording_sink.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

CallRow Call(const std::string& number) { return CallRow{"2024-02-29 12:00:00", 60, number, "01", 1.5}; }

// Stored calls numbered from 1, and the files' marks, in memory; each
// question can be made to fail.
class MemoryStore final : public StoredCalls {
 public:
  bool LastMark(int64_t* mark) override {
    *mark = static_cast<int64_t>(calls.size());
    return !fail;
  }
  bool ForEachStoredAfter(int64_t mark, const std::function<void(const CallRow&)>& take, int64_t* last) override {
    *last = mark;
    if (fail) return false;
    if (during_export) std::exchange(during_export, nullptr)();
    for (size_t i = static_cast<size_t>(mark); i < calls.size(); ++i) {
      take(calls[i]);
      *last = static_cast<int64_t>(i + 1);
    }
    return true;
  }
  bool ForEachStoredBackFrom(int64_t mark, const std::function<bool(int64_t, const CallRow&)>& take) override {
    if (fail) return false;
    for (int64_t i = std::min(mark, static_cast<int64_t>(calls.size())); i > 0; --i) {
      if (!take(i, calls[static_cast<size_t>(i - 1)])) break;
    }
    return true;
  }
  bool ReadFileMark(const std::string& file, bool* found, int64_t* mark, int64_t* size) override {
    const auto at = marks.find(file);
    *found = at != marks.end();
    if (*found) std::tie(*mark, *size) = at->second;
    return !fail;
  }
  bool WriteFileMark(const std::string& file, int64_t mark, int64_t size) override {
    if (fail) return false;
    marks[file] = {mark, size};
    return true;
  }
  bool FileMarkNames(std::vector<std::string>* files) override {
    files->clear();
    for (const auto& [file, mark] : marks) files->push_back(file);
    return !fail;
  }
  bool RenameFileMark(const std::string& from, const std::string& to) override {
    if (fail) return false;
    marks[to] = marks[from];
    marks.erase(from);
    return true;
  }
  const std::string& LastError() const override { return error; }
  const std::string& path() const override { return name; }

  std::vector<CallRow> calls;
  std::map<std::string, std::pair<int64_t, int64_t>> marks;
  bool fail = false;
  // Run once, while the next export reads the calls.
  std::function<void()> during_export;
  std::string error = "disk I/O error";
  std::string name = "calls.db";
};

class CallsCsvSinkTest : public ::testing::Test {
 protected:
  void Open() {
    std::string error;
    std::string note;
    ASSERT_TRUE(sink_.Open(path_, &error, &note)) << error;
  }
  // One poll's end; the failures it recorded.
  std::vector<std::string> EndPoll(PollStats stats = PollStats{}) {
    PollFailures failures(&lines_);
    sink_.FinishPoll(&stats, &failures);
    return failures.texts();
  }
  std::string Text() { return testing::ReadFile(path_); }
  std::string Rows(const std::vector<std::string>& numbers) {
    std::string rows = CsvHeader();
    for (const std::string& number : numbers) rows += CsvCallRow(Call(number));
    return rows;
  }

  testing::TempDir dir_;
  std::string path_ = dir_.File("calls.csv");
  testing::RecordingLines lines_;
  CallsCsvSink sink_{&lines_};
  MemoryStore store_;
};

TEST_F(CallsCsvSinkTest, WithoutAStoreEveryDeliveredCallIsARowWrittenAtThePollsEnd) {
  Open();
  sink_.PollStarted();
  sink_.CallDelivered(DeliveredCall(Call("0911")));
  sink_.CallDelivered(DeliveredCall(Call("0911")));
  EXPECT_EQ(Text(), CsvHeader());
  EXPECT_EQ(EndPoll(), std::vector<std::string>{});
  EXPECT_EQ(Text(), Rows({"0911", "0911"}));
}

TEST_F(CallsCsvSinkTest, BesideAStoreTheFileFollowsTheStoredCallsByItsMark) {
  store_.calls = {Call("1"), Call("2")};
  Open();
  std::string error;
  // A file new to the store starts with the calls stored from now on.
  ASSERT_TRUE(sink_.Follow(&store_, "", &error)) << error;
  EXPECT_EQ(store_.marks[path_], std::make_pair(int64_t{2}, static_cast<int64_t>(CsvHeader().size())));
  // Deliveries are the store's: the file writes what it stored.
  sink_.CallDelivered(DeliveredCall(Call("3")));
  store_.calls.push_back(Call("3"));
  store_.calls.push_back(Call("4"));
  EXPECT_EQ(EndPoll(), std::vector<std::string>{});
  EXPECT_EQ(Text(), Rows({"3", "4"}));
  EXPECT_EQ(store_.marks[path_], std::make_pair(int64_t{4}, static_cast<int64_t>(Text().size())));
  // A poll after which the run ends (the store was replaced) writes nothing.
  store_.calls.push_back(Call("5"));
  PollStats ending;
  ending.ends_run = "the database calls.db was deleted or replaced";
  EXPECT_EQ(EndPoll(ending), std::vector<std::string>{});
  EXPECT_EQ(Text(), Rows({"3", "4"}));
}

TEST_F(CallsCsvSinkTest, AStoreThatCannotBeReadFailsThePollAndTheCallsComeNextTime) {
  Open();
  std::string error;
  ASSERT_TRUE(sink_.Follow(&store_, "", &error)) << error;
  store_.calls = {Call("1")};
  store_.fail = true;
  EXPECT_EQ(EndPoll(), std::vector<std::string>{"cannot read the stored calls from the database calls.db for the "
                                                "calls file: disk I/O error; they are written at the next poll"});
  EXPECT_EQ(Text(), CsvHeader());
  store_.fail = false;
  EXPECT_EQ(EndPoll(), std::vector<std::string>{});
  EXPECT_EQ(Text(), Rows({"1"}));
}

TEST_F(CallsCsvSinkTest, AtStartRowsPastTheMarkAreCutBackAndARowTheStoreDoesNotKnowIsRefused) {
  store_.calls = {Call("1"), Call("2")};
  {
    // A run that wrote a row and was stopped before it moved the mark.
    testing::WriteFile(path_, Rows({"1", "2"}));
    store_.marks[path_] = {1, static_cast<int64_t>(Rows({"1"}).size())};
    Open();
    std::string error;
    ASSERT_TRUE(sink_.Follow(&store_, "", &error)) << error;
    EXPECT_EQ(Text(), Rows({"1", "2"}));
    ASSERT_EQ(lines_.lines.size(), 1U);
    EXPECT_NE(lines_.lines[0].find(" bytes written after the last mark in the database"), std::string::npos);
  }
  // The same file beside a store that has no mark of it.
  MemoryStore other;
  testing::RecordingLines lines;
  CallsCsvSink sink(&lines);
  std::string error;
  std::string note;
  ASSERT_TRUE(sink.Open(path_, &error, &note)) << error;
  EXPECT_FALSE(sink.Follow(&other, "", &error));
  EXPECT_NE(error.find("holds rows that the database calls.db has no record of"), std::string::npos) << error;
}

// The same file while the host runs: cut between polls, cut while the
// poll's rows are written, renamed away, or cut and then asked to reopen.
TEST_F(CallsCsvSinkTest, AFileCutWhileTheHostRunsGetsTheCallsItLostAtTheNextPoll) {
  store_.calls = {Call("1"), Call("2"), Call("3")};
  testing::WriteFile(path_, Rows({"1", "2", "3"}));
  store_.marks[path_] = {3, static_cast<int64_t>(Rows({"1", "2", "3"}).size())};
  Open();
  std::string error;
  ASSERT_TRUE(sink_.Follow(&store_, "", &error)) << error;
  struct Case {
    const char* name;
    std::function<void()> cut;
    bool while_written;
  };
  const int64_t second_row_ends = static_cast<int64_t>(Rows({"1", "2"}).size());
  const Case cases[] = {
      {"copy and truncate", [this] { ASSERT_EQ(::truncate(path_.c_str(), 0), 0); }, false},
      {"mid-row", [this, second_row_ends] { ASSERT_EQ(::truncate(path_.c_str(), second_row_ends + 3), 0); }, false},
      {"truncated while the rows are written", [this] { ASSERT_EQ(::truncate(path_.c_str(), 0), 0); }, true},
  };
  std::vector<std::string> numbers = {"1", "2", "3"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.lines.clear();
    numbers.push_back(std::to_string(numbers.size() + 1));
    store_.calls.push_back(Call(numbers.back()));
    if (c.while_written) {
      store_.during_export = c.cut;
    } else {
      c.cut();
    }
    EXPECT_EQ(EndPoll(), std::vector<std::string>{});
    EXPECT_EQ(Text(), Rows(numbers));
    EXPECT_EQ(store_.marks[path_],
              std::make_pair(static_cast<int64_t>(numbers.size()), static_cast<int64_t>(Text().size())));
    ASSERT_EQ(lines_.lines.size(), 1U);
    EXPECT_NE(lines_.lines[0].find("was shortened (cut, emptied or copied and truncated)"), std::string::npos)
        << lines_.lines[0];
  }
  // Renamed away (a rotation): the new file starts at the mark, and holds
  // the calls stored from then on.
  ASSERT_EQ(std::rename(path_.c_str(), (path_ + ".1").c_str()), 0);
  Reopened reopened;
  reopened.moved_only = true;
  sink_.Reopen("moved", &reopened);
  EXPECT_EQ(reopened.names, "the calls file " + path_);
  store_.calls.push_back(Call("8"));
  lines_.lines.clear();
  EXPECT_EQ(EndPoll(), std::vector<std::string>{});
  EXPECT_EQ(Text(), Rows({"8"}));
  EXPECT_EQ(lines_.lines, std::vector<std::string>{});
  // Cut, then reopened in place (SIGHUP): still held to its mark.
  ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
  Reopened hup;
  sink_.Reopen("SIGHUP", &hup);
  EXPECT_EQ(EndPoll(), std::vector<std::string>{});
  EXPECT_EQ(Text(), Rows({"8"}));
  EXPECT_EQ(lines_.lines.size(), 1U);
  // A reopen for another file's move leaves this one as it is.
  Reopened other;
  other.moved_only = true;
  sink_.Reopen("the log file moved", &other);
  EXPECT_EQ(other.names, "");
}

// A mark that an older host kept under a relative name, read by a host
// that runs in another folder: taken when the name ends the file's own and
// the mark's size is the file's, and refused otherwise.
TEST_F(CallsCsvSinkTest, AnOlderRelativeMarkIsTakenOnlyWhenItsNameEndsTheFilesAndItsSizeIsTheFiles) {
  const std::string rows = Rows({"1", "2"});
  const int64_t size = static_cast<int64_t>(rows.size());
  const std::string folder = std::filesystem::path(path_).parent_path().filename().string();
  struct Case {
    std::string name;
    int64_t size;
    bool taken;
  };
  const Case cases[] = {
      {"calls.csv", size, true},        {"./" + folder + "/calls.csv", size, true},   {"calls.csv", size - 1, false},
      {"other/calls.csv", size, false}, {"../" + folder + "/calls.csv", size, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(path_, rows);
    MemoryStore store;
    store.calls = {Call("1"), Call("2")};
    store.marks[c.name] = {2, c.size};
    testing::RecordingLines lines;
    CallsCsvSink sink(&lines);
    std::string error;
    std::string note;
    ASSERT_TRUE(sink.Open(path_, &error, &note)) << error;
    EXPECT_EQ(sink.Follow(&store, "", &error), c.taken) << error;
    if (c.taken) {
      EXPECT_EQ(store.marks.count(c.name), 0U);
      EXPECT_EQ(store.marks[path_], std::make_pair(int64_t{2}, size));
      EXPECT_EQ(Text(), rows);
    } else {
      EXPECT_NE(error.find("; the calls file it knows is " + c.name + "):"), std::string::npos) << error;
      EXPECT_EQ(store.marks.count(path_), 0U);
    }
  }
}

}  // namespace
}  // namespace kalvenor::host
