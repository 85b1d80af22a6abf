// The end-to-end tests' names for the tests' one process runner, which is
// tests/support/process.h.
#ifndef KALVENOR_TESTS_HOST_PROCESS_H_
#define KALVENOR_TESTS_HOST_PROCESS_H_

#include "tests/support/process.h"

namespace kalvenor::host::testing {

using kalvenor::testing::CleanEnvironment;
using kalvenor::testing::Process;
using kalvenor::testing::StartAocSim;
using kalvenor::testing::StartedSim;
using kalvenor::testing::WaitForText;
using kalvenor::testing::WaitForTextAfter;
using kalvenor::testing::WaitUntil;

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_PROCESS_H_
