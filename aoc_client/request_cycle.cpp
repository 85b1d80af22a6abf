#include "aoc_client/request_cycle.h"

#include <cstring>
#include <string>

#include "aoc_client/curl_api.h"
#include "aoc_client/error_texts.h"
#include "aoc_client/line_splitter.h"
#include "aoc_client/messages.h"
#include "aoc_client/progress_context.h"
#include "aoc_client/request_url.h"
#include "aoc_client/trace_context.h"
#include "aoc_client/trace_forwarding.h"
#include "aoc_client/transfer_watchdog.h"
#include "aoc_client/write_context.h"
#include "platform/types/date_time.h"
#include "platform/os/env.h"
#include "platform/host_calls.h"
#include "platform/types/text.h"

namespace kalvenor {
namespace {

constexpr int kWaitAfterSuccessMs = 100;
constexpr int kWaitAfterNoHandleMs = 1000;
constexpr long kTimeoutSeconds = 180;

// The client handle of the running cycle; only one cycle runs at a time.
CURL* g_hCurl = nullptr;

// The cycle's credential text: user, ":" and password.
struct Credentials {
  char text[1024];
  Credentials() { std::memset(text, 0, sizeof text); }
  ~Credentials() {
    // The password does not outlive the cycle in our memory.
    volatile char* p = text;
    // Written through a volatile pointer because plain writes to an object about to die could be
    // optimized away.
    for (size_t i = 0; i < sizeof text; ++i) p[i] = 0;
  }
};

// Builds "user:password" in place: user "ana" puts the colon at index 3 and the password at index
// 4. At full length the closing zero lands at index 2 * KALVENOR_CREDENTIAL_CAPACITY + 1, so the
// capacity may be at most 511 for the 1024-byte buffer.
void FetchCredentials(const HostRecord* host, Credentials* credentials) {
  char* text = credentials->text;
  HostGetUser(host, text, KALVENOR_CREDENTIAL_CAPACITY);
  // Whatever the host wrote, the text stays within its capacity.
  size_t user = strnlen(text, KALVENOR_CREDENTIAL_CAPACITY);
  text[user] = ':';
  char* password = text + user + 1;
  HostGetPassword(host, password, KALVENOR_CREDENTIAL_CAPACITY);
  password[strnlen(password, KALVENOR_CREDENTIAL_CAPACITY)] = '\0';
}

void ReleaseHandle() {
  if (g_hCurl != nullptr) {
    GetCurlApi().easy_cleanup(g_hCurl);
    g_hCurl = nullptr;
  }
}

int RunCycle(HostRecord* host, Credentials* credentials) {
  const CurlApi& curl = GetCurlApi();
  platform::Env* env = platform::GetEnv();

  FetchCredentials(host, credentials);
  const KalvenorDateTime connecting_time = env->Now();
  HostLog(host, connecting_time, messages::kConnecting);

  g_hCurl = curl.easy_init();
  if (g_hCurl == nullptr) {
    HostLog(host, env->Now(), messages::kConnectFailed);
    // No handle (libcurl out of memory, say): the classic driver waits a
    // second before it reports the failure, so a host made for it sees such a
    // poll take that second; kept. No stop request is asked meanwhile.
    env->SleepMs(kWaitAfterNoHandleMs);
    return 1;
  }

  // An empty user name leaves ":" as the first byte; the request then goes out without
  // credentials, even if a password was given.
  if (credentials->text[0] != '\0' && credentials->text[0] != ':') {
    curl.set_text(g_hCurl, CURLOPT_USERPWD, credentials->text);
  }
  WriteContext write_context;
  curl.set_write(g_hCurl, &fnWriteFunc);
  curl.set_data(g_hCurl, CURLOPT_WRITEDATA, &write_context);

  // The prefix is not sent: "/a?x=1&prefix=AB" requests "/a?x=1" and gives "AB" to the line
  // parser.
  PathAndPrefix path = SplitPathAndPrefix(HostText(host->strPath));
  write_context.strLine.clear();
  write_context.strPrefix = std::move(path.prefix);
  write_context.pHost = host;
  write_context.bAfterCR = 0;

  const char* const server = HostText(host->strServer);
  const std::string url = BuildUrl(server, host->nPort, path.path);
  HostLog(host, connecting_time, LoggedUrl(server, host->nPort, path.path).c_str());

  KalvenorDateTime start_stamp = platform::NullDateTime();
  ProgressContext progress_context;
  TraceContext trace_context;
  trace_context.pHost = host;
  curl.set_text(g_hCurl, CURLOPT_URL, url.c_str());
  curl.set_debug(g_hCurl, &fnDebugFunc);
  curl.set_data(g_hCurl, CURLOPT_DEBUGDATA, &trace_context);
  // libcurl calls the debug callback only with VERBOSE on, and the progress callback only with
  // NOPROGRESS set to 0.
  curl.set_long(g_hCurl, CURLOPT_VERBOSE, 1L);
  curl.set_progress(g_hCurl, &fnProgressFunc);
  progress_context.pStart = &start_stamp;
  progress_context.pHost = host;
  curl.set_data(g_hCurl, CURLOPT_PROGRESSDATA, &progress_context);
  curl.set_long(g_hCurl, CURLOPT_NOPROGRESS, 0L);
  curl.set_long(g_hCurl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  curl.set_long(g_hCurl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // An HTTP status of 400 or above is a failed poll, not an empty success.
  curl.set_long(g_hCurl, CURLOPT_FAILONERROR, 1L);

  HostLog(host, env->Now(), messages::kSending);
  // The watchdog reads this stamp through pStart, so its time runs from here and leaves out the
  // setup above.
  start_stamp = env->Now();
  const CURLcode code = curl.easy_perform(g_hCurl);

  if (code != CURLE_OK) {
    const KalvenorDateTime failed_time = env->Now();
    const int number = static_cast<int>(code);
    HostLog(host, failed_time,
            platform::Format(messages::kTransferFailed, number, GetErrorText(number).c_str()).c_str());
    ReleaseHandle();
    return 1;
  }
  // Only a successful transfer gets here; after a failure an unfinished last line is dropped,
  // though lines already ended have been parsed.
  FinishLastLine(&write_context);
  // The classic driver pauses 100 ms after a good transfer, before its
  // closing message and the poll's result; kept, so that a host made for it
  // sees the same timing. A failed transfer reports at once, as it does there.
  env->SleepMs(kWaitAfterSuccessMs);
  HostLog(host, env->Now(), messages::kDone);
  ReleaseHandle();
  return 0;
}

}  // namespace

int PollServer(HostRecord* host) {
  Credentials credentials;
  try {
    return RunCycle(host, &credentials);
  } catch (...) {
    // Out of memory while building the cycle's texts: the poll fails like a
    // transfer that libcurl could not keep in memory.
    try {
      // Building this message needs memory too, so a second failure is swallowed and the handle is
      // still released below.
      HostLog(host, platform::GetEnv()->Now(),
              platform::Format(messages::kTransferFailed, static_cast<int>(CURLE_OUT_OF_MEMORY),
                               GetErrorText(CURLE_OUT_OF_MEMORY).c_str())
                  .c_str());
    } catch (...) {
    }
    ReleaseHandle();
    return 1;
  }
}

}  // namespace kalvenor
