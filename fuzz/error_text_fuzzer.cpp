// GetErrorText over every int: the fuzzer's bytes read as an int, and once
// per process a sweep of every code from -70000 to 70000 and of the
// extremes. Each code must give the text the table gives it, and every code
// outside the table the default text.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "aoc_client/error_texts.h"
#include "fuzz/fuzz_host.h"

namespace kalvenor::fuzz {
namespace {

const char* Expected(int code) {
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
    case 28:
      return "Isteklo je vrijeme \xE8" "ekanja na izvr\x9A" "avanje opracije internet podsustava";
    case 35: case 51: case 52: case 53: case 54: case 58: case 59: case 60:
      return "Nije uspjelo uspostavljanje sigurne (SSL) veze prema AOC serveru";
    case 42: return "Komunikacija je prekinuta";
    case 46: return "Definirana je neispravna lozinka za pristup AOC serveru";
    case 55: return "Slanje podataka AOC serveru nije uspjelo";
    case 56: return "Primanje podataka sa AOC servera nije uspjelo";
    default: return "Desila se gre\x9Aka u komunikaciji s AOC serverom";
  }
}

void Check(int code) { FUZZ_CHECK(GetErrorText(code) == Expected(code)); }

void Sweep() {
  for (int code = -70000; code <= 70000; ++code) Check(code);
  for (int shift = 16; shift < 31; ++shift) {
    for (int delta = -2; delta <= 2; ++delta) {
      Check((1 << shift) + delta);
      Check(-(1 << shift) + delta);
    }
  }
  for (int code : {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX}) Check(code);
}

}  // namespace
}  // namespace kalvenor::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kalvenor::fuzz::Sweep();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int code = 0;
  std::memcpy(&code, data, size < sizeof code ? size : sizeof code);
  kalvenor::fuzz::Check(code);
  return 0;
}
