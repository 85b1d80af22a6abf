// Tests that take minutes, left out of the sanitizer runs: a body that
// stalls until the client's own time-out of 180 seconds ends the transfer,
// and the error text of every int.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "aoc_client/error_texts.h"
#include "aoc_client/request_cycle.h"
#include "tests/faults/fault_lines.h"
#include "tests/faults/loopback_server.h"
#include "tests/support/recording_host.h"

namespace kalvenor::faults {
namespace {

constexpr char kTimeoutText[] =
    "Isteklo je vrijeme \xE8" "ekanja na izvr\x9A" "avanje opracije internet podsustava";
constexpr char kWatchdogText[] = "Istek vremena za \xE8" "ekanje na odgovor AOC servera";

TEST(LongFaults, AStalledBodyEndsWithTheClientsOwnTimeOutAfter180Seconds) {
  LoopbackServer server(
      [](int socket, int) {
        SendAll(socket, Head(100000) + NumberedLine(0) + "\r\n" + NumberedLine(1) + "\n" +
                            NumberedLine(2).substr(0, 30));
        sleep(230);  // holds the connection open and sends nothing more
      },
      1, 260);
  testing::RecordingHost host;
  host.port = server.port();
  host.path = "/calls&prefix=385";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PollServer(host.record()), 1);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("stalled body: the poll ended after %.1f s\n", seconds);

  EXPECT_GE(seconds, 179.0);
  EXPECT_LT(seconds, 200.0);
  const std::vector<std::string> logs = host.Logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), FailureMessage(28, kTimeoutText));
  for (const std::string& text : logs) {
    EXPECT_NE(text, kWatchdogText);  // 180 s is 3 whole minutes: the watchdog lets it run
    EXPECT_NE(text, kDone);
  }
  std::vector<std::string> numbers;
  for (const testing::RecordedCall& call : host.Calls()) numbers.push_back(call.number);
  EXPECT_EQ(numbers, (std::vector<std::string>{DeliveredNumber(0), DeliveredNumber(1)}));
}

const char* ExpectedText(int code) {
  switch (code) {
    case 1: return "Upotrebljeni internet protokol nije podr\x9E" "an";
    case 2: return "Nije uspjela inicijalizacija internet podsustava";
    case 3: case 4: return "Pogre\x9Ano je definiran URL AOC servera";
    case 5: return "Proxy za pristup AOC serveru (internetu) nije dostupan";
    case 6: return "AOC server nije dostupan";
    case 7: return "Nije uspjelo povezivanje sa AOC serverom";
    case 22: case 33: case 34:
      return "Desila se gre\x9Aka u HTTP protokolu prilikom pristupanja AOC serveru";
    case 23: return "Primljeni podaci ne mogu se spremiti";
    case 26: return "Ne mogu se pro\xE8itati podaci za slanje AOC serveru";
    case 27: return "Nema dovoljno memorije za rad internet podsustava";
    case 28: return kTimeoutText;
    case 35: case 51: case 52: case 53: case 54: case 58: case 59: case 60:
      return "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru";
    case 42: return "Komunikacija je prekinuta";
    case 46: return "Definirana je neispravna lozinka za pristup AOC serveru";
    case 55: return "Slanje podataka AOC serveru nije uspjelo";
    case 56: return "Primanje podataka sa AOC servera nije uspjelo";
    default: return "Desila se gre\x9Aka u komunikaciji s AOC serverom";
  }
}

// Every int, in four quarters that CTest runs side by side.
class ErrorTextSweep : public ::testing::TestWithParam<int> {};

TEST_P(ErrorTextSweep, EveryIntOfTheQuarterHasItsErrorText) {
  const long long quarter = 1LL << 30;
  const long long first = static_cast<long long>(INT_MIN) + GetParam() * quarter;
  long long wrong = 0;
  long long first_wrong = 0;
  for (long long code = first; code < first + quarter; ++code) {
    const int c = static_cast<int>(code);
    if (GetErrorText(c) != ExpectedText(c)) {
      if (wrong++ == 0) first_wrong = code;
    }
  }
  EXPECT_EQ(wrong, 0) << "first wrong code: " << first_wrong;
}

INSTANTIATE_TEST_SUITE_P(Quarters, ErrorTextSweep, ::testing::Range(0, 4));

}  // namespace
}  // namespace kalvenor::faults
