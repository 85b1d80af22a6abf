// What became of each call of a batch, as the store tests compare it:
// "new", "stored", or "conflict A" with the amount held ("null" for none), "refused".
#ifndef KALVENOR_TESTS_HOST_SUPPORT_STORE_OUTCOMES_H_
#define KALVENOR_TESTS_HOST_SUPPORT_STORE_OUTCOMES_H_

#include <cmath>
#include <string>
#include <vector>

#include "host/reference/events/call_row.h"
#include "host/collector/stores/call_store.h"

namespace kalvenor::host::testing {

inline std::string AmountOrNull(double amount) { return std::isnan(amount) ? "null" : FormatAmount(amount); }

inline std::vector<std::string> OutcomeTexts(const std::vector<StoreOutcome>& outcomes) {
  std::vector<std::string> texts;
  for (const StoreOutcome& outcome : outcomes) {
    switch (outcome.result) {
      case StoreResult::kNew:
        texts.push_back("new");
        break;
      case StoreResult::kAlreadyStored:
        texts.push_back("stored");
        break;
      case StoreResult::kConflict:
        texts.push_back("conflict " + AmountOrNull(outcome.stored_amount));
        break;
      case StoreResult::kRefused:
        texts.push_back("refused");
        break;
    }
  }
  return texts;
}

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_SUPPORT_STORE_OUTCOMES_H_
