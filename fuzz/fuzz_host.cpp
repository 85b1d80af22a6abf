/*
 * Stands in for the host, the clock and the curl functions, so that a target runs in memory. The
 * curl table holds plain functions, which reach the current PieceTransfer through globals: its
 * constructor installs the table, the client's setup calls store the write callback and its data,
 * and Perform then feeds the pieces to that callback and keeps its answers.
 */
#include "fuzz/fuzz_host.h"

#include <cstdio>
#include <cstdlib>

#include "aoc_client/curl_api.h"
#include "platform/date_time.h"

namespace kalvenor::fuzz {
namespace {

// The curl seam for PieceTransfer; one transfer exists at a time.
PieceTransfer* g_transfer = nullptr;
curl_write_callback g_write = nullptr;
void* g_write_data = nullptr;
// Only its address matters: it serves as a non-null handle.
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
    // Twelve bytes with size 4 give nmemb 3, so only an answer of 12 lets the next piece follow. A
    // size of 0 would divide by zero.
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

FuzzHost::FuzzHost() { testing::BindHost(&record_, this); }

HostRecord* FuzzHost::record() {
  ApplyTo(&record_);
  return &record_;
}

StillClock::StillClock() : scope_(this) {}

KalvenorDateTime StillClock::Now() { return platform::DateTimeFromParts(2026, 12, 23, 10, 0, 0); }

PieceTransfer::PieceTransfer() {
  g_transfer = this;
  // Drops what an earlier transfer registered, since its write data may no longer exist.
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
    // A log equal to the head yields an empty string, so it still counts as a match.
    if (std::string_view(text).substr(0, head.size()) == head) out.push_back(text.substr(head.size()));
  }
  return out;
}

std::string UpToNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

}  // namespace kalvenor::fuzz
