// The body the end-to-end tests serve, and what the host makes of it.
#ifndef KALVENOR_TESTS_HOST_E2E_SERVED_BODY_H_
#define KALVENOR_TESTS_HOST_E2E_SERVED_BODY_H_

#include <string>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"

namespace kalvenor::host {

// The served body: four valid calls (one of them twice), three invalid
// lines and one whose flag is not false.
inline std::string Body() {
  const std::string first =
      Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "014567890", "385911234567", "false", "5:07", "12,50");
  const std::vector<std::string> lines = {
      first,
      Line("2024-02-29 14:00:00", "2024-02-29 14:01:00", "01,234", "0922", " FALSE ", "1", "0"),
      Line("2024-02-29 14:10:00", "2024-02-29 14:11:00", "014567890", "", "false", "1", "1,00"),
      Line("2024-02-29 14:20:00", "2024-02-29 14:21:00", "014567890", "0933", "true", "1", "1,00"),
      Line("2024-03-01 08:00:00", "", "Zagreb \"centar\"", "385\x9A" "12", "false", "90", "3,75"),
      Line("2024-13-01 08:00:00", "2024-13-01 08:01:00", "014567890", "0944", "false", "1", "1,00"),
      "",
      first,
  };
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

// Every delivered call, as the calls file holds them without a database.
inline const char kExpectedCsvRows[] =
    "2024-02-29 13:45:30,307,911234567,014567890,12.5\r\n"
    "2024-02-29 14:00:00,60,0922,\"01,234\",0\r\n"
    "2024-03-01 08:00:00,5400,\xC5\xA1" "12,\"Zagreb \"\"centar\"\"\",3.75\r\n"
    "2024-02-29 13:45:30,307,911234567,014567890,12.5\r\n";
// With a database the calls file holds each call once, as it was stored.
inline const char kExpectedStoredCsvRows[] =
    "2024-02-29 13:45:30,307,911234567,014567890,12.5\r\n"
    "2024-02-29 14:00:00,60,0922,\"01,234\",0\r\n"
    "2024-03-01 08:00:00,5400,\xC5\xA1" "12,\"Zagreb \"\"centar\"\"\",3.75\r\n";
inline const char kCsvHeader[] = "start,duration_s,number,called,amount\r\n";
inline const std::vector<std::string> kExpectedDbRows = {
    "0922|01,234|2024-02-29 14:00:00|60|0.0",
    "911234567|014567890|2024-02-29 13:45:30|307|12.5",
    "\xC5\xA1" "12|Zagreb \"centar\"|2024-03-01 08:00:00|5400|3.75",
};

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_E2E_SERVED_BODY_H_
