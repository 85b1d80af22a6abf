#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/host/pipeline/host_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(HostTest, HupReopensTheFilesAndSaysSo) {
  WithTrace(dir_.File("t"));
  WithCsv("c.csv");
  Start();
  // The files are moved away, as logrotate does; the host goes on writing
  // into the moved files until it is asked to reopen.
  for (const char* name : {"host.log", "t", "c.csv"}) {
    ASSERT_EQ(std::rename(dir_.File(name).c_str(), dir_.File(std::string(name) + ".1").c_str()), 0) << name;
  }
  EXPECT_EQ(StopAsked(), 0);
  EXPECT_FALSE(std::ifstream(dir_.File("host.log")).good());
  g_reopen = true;
  EXPECT_EQ(StopAsked(), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: SIGHUP: reopened the log file " + dir_.File("host.log") + ", the trace file " +
                     dir_.File("t") + ", the calls file " + dir_.File("c.csv") + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(testing::ReadFile(dir_.File("c.csv")), CsvHeader());
  const unsigned char byte = 'x';
  record_.fnTraceReceived(record_.pContext, &byte);
  trace_.Flush();
  EXPECT_EQ(testing::ReadFile(dir_.File("t")), "x");
}

}  // namespace
}  // namespace kalvenor::host

namespace kalvenor::host {
namespace {

TEST_F(HostTest, AFileMovedAwayIsReopenedWhenTheNextPollStarts) {
  WithCsv("c.csv");
  Start();
  ASSERT_EQ(std::rename(dir_.File("c.csv").c_str(), dir_.File("c.csv.1").c_str()), 0);
  Log(kalvenor::testing::kCheck);
  Deliver("0911", "01", 1.0, 45351.5, 60.0 / 86400.0);
  Result(0);
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: the calls file " + dir_.File("c.csv") +
                     " no longer stands under its name (deleted, moved or replaced): reopened the calls file " +
                     dir_.File("c.csv") + "\n"),
            std::string::npos)
      << log;
  // The poll's row went into the file that stands under the name now.
  EXPECT_EQ(testing::ReadFile(dir_.File("c.csv")),
            CsvHeader() + CsvCallRow(CallRow{"2024-02-29 12:00:00", 60, "0911", "01", 1.0}));
  EXPECT_EQ(testing::ReadFile(dir_.File("c.csv.1")), CsvHeader());
  // Only the moved file was opened anew: the log file stayed where it was.
  EXPECT_EQ(log.find("reopened the log file"), std::string::npos) << log;
}

}  // namespace
}  // namespace kalvenor::host
