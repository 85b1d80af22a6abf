// The driver adapter alone: what the driver reports through the record,
// and the events it becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/reference/adapter/driver_adapter.h"
#include "tests/host/support/recording_sink.h"
#include "tests/support/expected_texts.h"

namespace kalvenor::host {
namespace {

using Events = std::vector<std::string>;

// Noon of 2024-02-29: the whole part counts days, the fraction is the part of the day. No expected
// event shows the time of a message.
const KalvenorDateTime kTime{45351.5, KALVENOR_STATUS_VALID};

// Plays the driver's part through record_ and compares the list of texts the target keeps, one per
// event, so the order of events is checked as well as their content.
class DriverEventsTest : public ::testing::Test {
 protected:
  // Builds a new target and adapter, so a test that loops can call it again to begin with no
  // events and no poll open.
  void Start(bool trace = false) {
    target_ = std::make_unique<testing::RecordingTarget>(trace);
    adapter_ = std::make_unique<DriverAdapter>(&settings_, target_.get());
    adapter_->FillHostRecord(&record_);
  }
  void Log(const std::string& text) { record_.fnLog(record_.pContext, &kTime, text.c_str()); }
  // The slot takes the address of a single byte, so a text goes in as one call per byte.
  void Receive(const std::string& bytes) {
    for (const char c : bytes) {
      const unsigned char byte = static_cast<unsigned char>(c);
      record_.fnTraceReceived(record_.pContext, &byte);
    }
  }
  Events& events() { return target_->events; }

  DriverSettings settings_;
  std::unique_ptr<testing::RecordingTarget> target_;
  // Declared after settings_ and target_, so it is destroyed before the objects whose addresses it
  // was given.
  std::unique_ptr<DriverAdapter> adapter_;
  HostRecord record_;
};

TEST_F(DriverEventsTest, TheDriversTextsBecomeThePollsEvents) {
  Start();
  Log(kalvenor::testing::kCheck);
  Log(std::string(kalvenor::testing::kPacketHead) + "a line");
  Log(std::string(kalvenor::testing::kInvalidHead) + "Broj: ???");
  Log(kalvenor::testing::LineTooLongMessage(1048577, "AOC|1"));
  Log("Slanje zahtjeva AOC serveru");
  record_.fnPollResult(record_.pContext, 1);
  const std::string check = kalvenor::testing::kCheck;
  // The event made from a text comes before the message that carries the text itself. The last
  // text matches no known kind and gives a message alone.
  EXPECT_EQ(events(), (Events{"started", "message " + check, "line",
                              "message " + std::string(kalvenor::testing::kPacketHead) + "a line", "invalid",
                              "message " + std::string(kalvenor::testing::kInvalidHead) + "Broj: ???", "too long",
                              "message " + kalvenor::testing::LineTooLongMessage(1048577, "AOC|1"),
                              "message Slanje zahtjeva AOC serveru", "ended 1"}));
}

TEST_F(DriverEventsTest, ADeliveredCallBecomesARowInUtf8) {
  Start();
  // 13:45:30 is 49530 seconds, about 0.573 of a day.
  const double start = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  const KalvenorDateTime start_time{start, KALVENOR_STATUS_VALID};
  const KalvenorDateTime start_date{45351.0, KALVENOR_STATUS_VALID};
  struct Case {
    KalvenorDateTimeSpan duration;
    const char* number;
    const char* called;
    std::string expected;
  };
  // Spans are fractions of a day, so 307.0 / 86400.0 comes out as 307 seconds. The single byte
  // 0x9A becomes the two UTF-8 bytes C5 A1. Null texts count as empty, which leaves three blanks
  // in a row after "call".
  const Case cases[] = {
      {{307.0 / 86400.0, KALVENOR_STATUS_VALID}, "0911", "01\x9A", "call 0911 01\xC5\xA1 2024-02-29 13:45:30 307 12.5"},
      // A span the host cannot read is no duration.
      {{1.0, KALVENOR_STATUS_INVALID}, "\x8A" "1", "", "call \xC5\xA0" "1  2024-02-29 13:45:30 0 12.5"},
      {{1.0 / 86400.0, KALVENOR_STATUS_VALID}, nullptr, nullptr, "call   2024-02-29 13:45:30 1 12.5"},
  };
  for (const Case& c : cases) {
    // Drops "started" or the row of the case before, so that the comparison sees one row only.
    events().clear();
    record_.fnCallRecord(record_.pContext, KALVENOR_CALL_KIND, &start_date, &start_time, &c.duration, c.number,
                         KALVENOR_CALL_RESERVED, 12.5, c.called);
    EXPECT_EQ(events(), Events{c.expected});
  }
}

TEST_F(DriverEventsTest, ACallThatCannotBeTakenIsReportedNotDropped) {
  Start();
  // The target now throws when it is given a call. The slot must catch that and return normally;
  // the exception's text goes into the event.
  target_->throw_on_call = true;
  const KalvenorDateTime time{45351.5, KALVENOR_STATUS_VALID};
  const KalvenorDateTimeSpan duration{60.0 / 86400.0, KALVENOR_STATUS_VALID};
  record_.fnCallRecord(record_.pContext, KALVENOR_CALL_KIND, &time, &time, &duration, "0911", KALVENOR_CALL_RESERVED,
                       1.0, "01");
  EXPECT_EQ(events(), Events{"not handled std::bad_alloc"});
}

TEST_F(DriverEventsTest, TheStatusAndARedirectsLocationAreReadFromTheReceivedBytes) {
  struct Case {
    bool trace;
    std::string bytes;
    Events expected;  // after "started" and its message
  };
  const std::string body = "a|b\r\n";
  // The text after the status code is the redirect's location, empty for other answers, hence the
  // blank at the end of "status 200 ". An interim 100 gives no event of its own.
  const Case cases[] = {
      // Without a trace sink the bytes after the status are not read on.
      {false, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" + body, {"status 200 "}},
      {false, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\n\r\n", {"status 401 "}},
      {false, "HTTP/1.1 301 Moved\r\nLocation: https://new.example/calls\r\n\r\n",
       {"status 301 https://new.example/calls"}},
      // A redirect whose header block never ends is told at the poll's end.
      {false, "HTTP/1.1 302 Found\r\nLocation: /x\r\n", {"status 302 /x"}},
      {false, "no status at all", {}},
      // With one, every received byte is handed on as well.
      {true, "HTTP/1.1 204 No Content\r\n", {}},
  };
  for (const Case& c : cases) {
    Start(c.trace);
    Log(kalvenor::testing::kCheck);
    Receive(c.bytes);
    // Must come before the comparison: the 302 whose headers never end is told only here, just
    // ahead of "ended 0".
    record_.fnPollResult(record_.pContext, 0);
    Events expected = {"started", "message " + std::string(kalvenor::testing::kCheck)};
    if (c.trace) {
      // The status is known with the blank after its code, before that
      // byte is handed on.
      for (size_t i = 0; i < c.bytes.size(); ++i) {
        // The blank after 204 is at index 12, so twelve "received 1" come first, then the status,
        // then the event for the blank itself.
        if (i == c.bytes.find(" No")) expected.push_back("status 204 ");
        expected.push_back("received 1");
      }
    }
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back("ended 0");
    EXPECT_EQ(events(), expected) << c.bytes;
  }
}

TEST_F(DriverEventsTest, SentBlocksGoOnlyToATraceAndEmptyOnesNowhere) {
  const unsigned char block[] = "GET / HTTP/1.1\r\n";
  // Without a trace all three calls leave no event; with one, only the block of 16 bytes does. A
  // null block is passed over even with a length of 5.
  for (const bool trace : {false, true}) {
    Start(trace);
    record_.fnTraceSent(record_.pContext, block, 16);
    record_.fnTraceSent(record_.pContext, block, 0);
    record_.fnTraceSent(record_.pContext, nullptr, 5);
    EXPECT_EQ(events(), trace ? Events{"sent 16"} : Events{}) << trace;
  }
}

TEST_F(DriverEventsTest, TheStopQuestionKnowsWhetherAPollRunsAndAPollLeftOpenIsEnded) {
  Start();
  // No poll has begun yet, so the target is asked with "stop?"; after the check message the same
  // question reads "stop? in poll".
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  Log(kalvenor::testing::kCheck);
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 0);
  // The driver begins the next poll without the last one's result; then Run
  // returns in the middle of one.
  Log(kalvenor::testing::kCheck);
  // The slot hands the target's answer back as 1 or 0.
  target_->stop_answer = true;
  EXPECT_EQ(record_.fnStopRequested(record_.pContext), 1);
  // The first call ends the poll still open, without a result; the second finds none open and must
  // add no event.
  adapter_->RunReturned();
  adapter_->RunReturned();
  const std::string check = "message " + std::string(kalvenor::testing::kCheck);
  EXPECT_EQ(events(), (Events{"stop?", "started", check, "stop? in poll", "ended without a result", "started", check,
                              "stop? in poll", "ended without a result"}));
}

}  // namespace
}  // namespace kalvenor::host
