#include "aoc_client/error_texts.h"

namespace kalvenor {
namespace {

struct ErrorText {
  int code;
  const char* text;
};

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

// Keyed by number: the codes older libcurl versions used (4, 33, 46, 51, 60)
// keep the texts written for them.
constexpr ErrorText kTable[] = {
    {1, kProtocol}, {2, kInit},     {3, kUrl},     {4, kUrl},      {5, kProxy},    {6, kResolve},
    {7, kConnect},  {22, kHttp},    {23, kWrite},  {26, kRead},    {27, kMemory},  {28, kTimeout},
    {33, kHttp},    {34, kHttp},    {35, kSsl},    {42, kAborted}, {46, kPassword}, {51, kSsl},
    {52, kSsl},     {53, kSsl},     {54, kSsl},    {55, kSend},    {56, kReceive}, {58, kSsl},
    {59, kSsl},     {60, kSsl},
};

}  // namespace

std::string GetErrorText(int code) {
  for (const ErrorText& entry : kTable) {
    if (entry.code == code) return entry.text;
  }
  return kDefault;
}

}  // namespace kalvenor
