#include "fuzz/fuzz_host.h"

#include <cstdio>
#include <cstdlib>

#include "aoc_client/curl_api.h"
#include "platform/date_time.h"

namespace kalvenor::fuzz {
namespace {

FuzzHost* Self(void* context) { return static_cast<FuzzHost*>(context); }

int32_t KALVENOR_CALLBACK GetText(void*, char* buffer, int32_t capacity) {
  if (capacity > 0) buffer[0] = '\0';
  return 0;
}

int32_t KALVENOR_CALLBACK TraceReceived(void* context, const unsigned char* byte) {
  Self(context)->received.push_back(static_cast<char>(*byte));
  return 0;
}

int32_t KALVENOR_CALLBACK TraceSent(void* context, const unsigned char* block, int32_t length) {
  Self(context)->sent.emplace_back(reinterpret_cast<const char*>(block),
                                   static_cast<size_t>(length));
  return 0;
}

int32_t KALVENOR_CALLBACK StopRequested(void* context) { return Self(context)->stop ? 1 : 0; }

int32_t KALVENOR_CALLBACK CallRecord(void* context, int32_t kind,
                                     const KalvenorDateTime* start_date,
                                     const KalvenorDateTime* start,
                                     const KalvenorDateTimeSpan* duration, const char* number,
                                     int32_t reserved, double amount, const char* called) {
  Self(context)->calls.push_back(
      FuzzCall{kind, *start_date, *start, *duration, number, reserved, amount, called});
  return 0;
}

int32_t KALVENOR_CALLBACK Log(void* context, const KalvenorDateTime*, const char* text) {
  Self(context)->logs.emplace_back(text);
  return 0;
}

int32_t KALVENOR_CALLBACK PollResult(void*, int32_t) { return 0; }

// The curl seam for PieceTransfer; one transfer exists at a time.
PieceTransfer* g_transfer = nullptr;
curl_write_callback g_write = nullptr;
void* g_write_data = nullptr;
char g_handle;

CURL* Init() { return reinterpret_cast<CURL*>(&g_handle); }
void SetLong(CURL*, CURLoption, long) {}
void SetText(CURL*, CURLoption, const char*) {}
void SetData(CURL*, CURLoption option, void* value) {
  if (option == CURLOPT_WRITEDATA) g_write_data = value;
}
void SetWrite(CURL*, curl_write_callback callback) { g_write = callback; }
void SetDebug(CURL*, curl_debug_callback) {}
void SetProgress(CURL*, curl_progress_callback) {}
CURLcode Perform(CURL*) {
  ++g_transfer->performs;
  for (PieceTransfer::Piece& piece : g_transfer->pieces) {
    const size_t nmemb = piece.bytes.size() / piece.size;
    const size_t answer = g_write(piece.bytes.data(), piece.size, nmemb, g_write_data);
    g_transfer->answers.push_back(answer);
    // libcurl ends the transfer with its write error on a short count.
    if (answer != piece.size * nmemb) return CURLE_WRITE_ERROR;
  }
  return g_transfer->result;
}
void Cleanup(CURL*) { ++g_transfer->cleanups; }

const CurlApi kPieceApi = {Init,     SetLong,     SetText, SetData, SetWrite,
                           SetDebug, SetProgress, Perform, Cleanup};
const ScopedCurlApi* g_scope = nullptr;

}  // namespace

void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

FuzzHost::FuzzHost() {
  record_.pContext = this;
  record_.fnGetUser = &GetText;
  record_.fnGetPassword = &GetText;
  record_.fnTraceReceived = &TraceReceived;
  record_.fnTraceSent = &TraceSent;
  record_.fnStopRequested = &StopRequested;
  record_.fnCallRecord = &CallRecord;
  record_.fnLog = &Log;
  record_.fnPollResult = &PollResult;
  record_.nInterval = 60;
}

HostRecord* FuzzHost::record() {
  record_.strServer = server.c_str();
  record_.strPath = path.c_str();
  record_.nPort = port;
  return &record_;
}

StillClock::StillClock() : scope_(this) {}

KalvenorDateTime StillClock::Now() { return platform::DateTimeFromParts(2026, 12, 23, 10, 0, 0); }

PieceTransfer::PieceTransfer() {
  g_transfer = this;
  g_write = nullptr;
  g_write_data = nullptr;
  g_scope = new ScopedCurlApi(&kPieceApi);
}

PieceTransfer::~PieceTransfer() {
  delete g_scope;
  g_scope = nullptr;
  g_transfer = nullptr;
}

std::vector<std::string> LogsAfter(const FuzzHost& host, std::string_view head) {
  std::vector<std::string> out;
  for (const std::string& text : host.logs) {
    if (std::string_view(text).substr(0, head.size()) == head) out.push_back(text.substr(head.size()));
  }
  return out;
}

std::string UpToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

}  // namespace kalvenor::fuzz
