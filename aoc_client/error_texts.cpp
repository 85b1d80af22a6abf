/*
 * Turns a libcurl result code into the Croatian sentence that PollServer puts in its failure
 * message. GetErrorText searches a constant table of code and text pairs, in which related codes
 * share one text, such as the SSL failures. A code that the table lacks gets a general text, so
 * the caller needs no check of its own.
 */
#include "aoc_client/error_texts.h"

#include <curl/curl.h>

namespace kalvenor {
namespace {

struct ErrorText {
  int code;
  const char* text;
};

// Accented letters are single code page 1250 bytes, written as hex escapes. The literal is split
// behind \x9E because a hex escape takes in every hex digit that follows, and the "a" of "an" is
// one. The splits in kTimeout have the same reason.
constexpr char kProtocol[] = "Upotrebljeni internet protokol nije podr\x9E" "an";
constexpr char kInit[] = "Nije uspjela inicijalizacija internet podsustava";
constexpr char kUrl[] = "Pogre\x9Ano je definiran URL AOC servera";
constexpr char kProxy[] = "Proxy za pristup AOC serveru (internetu) nije dostupan";
constexpr char kResolve[] = "AOC server nije dostupan";
constexpr char kConnect[] = "Nije uspjelo povezivanje sa AOC serverom";
constexpr char kHttp[] = "Desila se gre\x9Aka u HTTP protokolu prilikom pristupanja AOC serveru";
constexpr char kWrite[] = "Primljeni podaci ne mogu se spremiti";
constexpr char kRead[] = "Ne mogu se pro\xE8itati podaci za slanje AOC serveru";
constexpr char kMemory[] = "Nema dovoljno memorije za rad internet podsustava";
constexpr char kTimeout[] =
    "Isteklo je vrijeme \xE8" "ekanja na izvr\x9A" "avanje opracije internet podsustava";
constexpr char kSsl[] = "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru";
constexpr char kAborted[] = "Komunikacija je prekinuta";
constexpr char kPassword[] = "Definirana je neispravna lozinka za pristup AOC serveru";
constexpr char kSend[] = "Slanje podataka AOC serveru nije uspjelo";
constexpr char kReceive[] = "Primanje podataka sa AOC servera nije uspjelo";
constexpr char kDefault[] = "Desila se gre\x9Aka u komunikaciji s AOC serverom";

// Keyed by libcurl's names. 46 and 51 are codes that older libcurl
// versions returned (a wrong password; a certificate that failed its check,
// 60 since) and that libcurl no longer names: they keep the texts written
// for them.
constexpr int kObsoleteBadPassword = 46;
constexpr int kObsoletePeerVerification = 51;

constexpr ErrorText kTable[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, kProtocol},
    {CURLE_FAILED_INIT, kInit},
    {CURLE_URL_MALFORMAT, kUrl},
    {CURLE_NOT_BUILT_IN, kUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, kProxy},
    {CURLE_COULDNT_RESOLVE_HOST, kResolve},
    {CURLE_COULDNT_CONNECT, kConnect},
    {CURLE_HTTP_RETURNED_ERROR, kHttp},
    {CURLE_WRITE_ERROR, kWrite},
    {CURLE_READ_ERROR, kRead},
    {CURLE_OUT_OF_MEMORY, kMemory},
    {CURLE_OPERATION_TIMEDOUT, kTimeout},
    {CURLE_RANGE_ERROR, kHttp},
    {CURLE_HTTP_POST_ERROR, kHttp},
    {CURLE_SSL_CONNECT_ERROR, kSsl},
    {CURLE_ABORTED_BY_CALLBACK, kAborted},
    {kObsoleteBadPassword, kPassword},
    {kObsoletePeerVerification, kSsl},
    {CURLE_GOT_NOTHING, kSsl},
    {CURLE_SSL_ENGINE_NOTFOUND, kSsl},
    {CURLE_SSL_ENGINE_SETFAILED, kSsl},
    {CURLE_SEND_ERROR, kSend},
    {CURLE_RECV_ERROR, kReceive},
    {CURLE_SSL_CERTPROBLEM, kSsl},
    {CURLE_SSL_CIPHER, kSsl},
    {CURLE_PEER_FAILED_VERIFICATION, kSsl},
};

}  // namespace

// The first match wins, so a code entered twice would keep its earlier text. For example, 28
// (CURLE_OPERATION_TIMEDOUT) gives kTimeout, while 0 (CURLE_OK) has no entry and gives kDefault.
std::string GetErrorText(int code) {
  for (const ErrorText& entry : kTable) {
    if (entry.code == code) return entry.text;
  }
  return kDefault;
}

}  // namespace kalvenor
