// The tables as hosts of older schema versions left them, made from the
// tables of this version by the tests of the upgrades.
#ifndef KALVENOR_TESTS_HOST_E2E_POSTGRES_VERSIONS_H_
#define KALVENOR_TESTS_HOST_E2E_POSTGRES_VERSIONS_H_

namespace kalvenor::host {

// Tables of version 4 taken back to version 3, rows and all: without the
// constraints of calls, its index on (aoc_server, start), the key of
// call_conflicts and the table refused_calls.
#define KALVENOR_BACK_TO_VERSION_3                                                                        \
  "ALTER TABLE calls DROP CONSTRAINT calls_duration_s_check, DROP CONSTRAINT calls_number_check;"        \
  "DROP INDEX calls_aoc_server_start_idx; ALTER TABLE call_conflicts DROP CONSTRAINT call_conflicts_amount_key;" \
  "DROP TABLE refused_calls; UPDATE schema_version SET version = 3;"
inline constexpr char kBackToVersion3[] = KALVENOR_BACK_TO_VERSION_3;

}  // namespace kalvenor::host

#endif  // KALVENOR_TESTS_HOST_E2E_POSTGRES_VERSIONS_H_
