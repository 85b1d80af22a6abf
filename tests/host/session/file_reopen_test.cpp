/*
 * Moves the log, trace and calls files away under a running session and checks that a reopen
 * request, seen by the next stop check, creates all three anew. The request is handed over once
 * through g_reopen, so the order of rename, check, request and check matters.
 */
#include "host/collector/session/file_reopen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/host/session/session_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(CallbacksTest, HupReopensTheFilesAndSaysSo) {
  TraceFile trace;
  CallsCsvFile csv;
  std::string error;
  std::string note;
  ASSERT_TRUE(trace.Open(dir_.File("t"), &error)) << error;
  ASSERT_TRUE(csv.Open(dir_.File("c.csv"), &error, &note)) << error;
  state_.trace = &trace;
  state_.csv = &csv;
  state_.options.log_path = dir_.File("host.log");
  // The files are moved away, as logrotate does; the host goes on writing
  // into the moved files until it is asked to reopen.
  for (const char* name : {"host.log", "t", "c.csv"}) {
    // A rename leaves the open file as it is, so later writes follow it to the new name.
    ASSERT_EQ(std::rename(dir_.File(name).c_str(), dir_.File(std::string(name) + ".1").c_str()), 0) << name;
  }
  // No request is pending yet, so this check must not bring host.log back.
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  EXPECT_FALSE(std::ifstream(dir_.File("host.log")).good());
  g_reopen = true;
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  // Read from the new host.log, so the note has to be written after the log was reopened.
  const std::string log = LogText();
  EXPECT_NE(log.find("kalvenor-host: SIGHUP: reopened the log file " + dir_.File("host.log") + ", the trace file " +
                     dir_.File("t") + ", the calls file " + dir_.File("c.csv") + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(testing::ReadFile(dir_.File("c.csv")), CsvHeader());
  const unsigned char byte = 'x';
  record_.fnTraceReceived(record_.pContext, &byte);
  trace.Flush();
  // Only the byte sent after the reopening is in the new trace file.
  EXPECT_EQ(testing::ReadFile(dir_.File("t")), "x");
}

}  // namespace
}  // namespace kalvenor::host
