// A batch of calls as the PostgreSQL store sends it (rows for COPY, or
// arrays for the batch statement) and its answer as outcomes; the values
// of the tables as the host reads them.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BATCH_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BATCH_H_

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reference/events/call_row.h"
#include "host/collector/stores/call_store.h"

namespace kalvenor::host {

// The amount as numeric takes it: the shortest exact decimal form, or
// "Infinity"; a NaN is stored as NULL (empty here).
std::string AmountText(double amount);
// A numeric of a result (NaN when is_null_column holds "t").
double ReadAmount(PGresult* result, int row, int column, int is_null_column);
int64_t ReadInteger(PGresult* result, int row, int column);

// COPY's text format: one line per call, the fields of kCopyBatch.
void AppendCopyRows(const std::string& server, const std::vector<CallRow>& calls, std::string* rows);

// A call's fields as the driver delivered them, in code page 1250 (start,
// duration, number, called number and amount, tab-separated): what
// refused_calls keeps of a call the database could not take.
std::string DeliveredBytes(const CallRow& call);
// bytea's hex form of bytes.
std::string ByteaText(const std::string& bytes);

// The parameters $2 to $6 of kStoreBatch: array literals of start,
// duration, number, called and amount.
void BuildArrays(const std::vector<CallRow>& calls, std::string (&arrays)[5]);

// Fills outcomes from kStoreBatch's answer: every call not in it is held
// already with its amount. *unseen gets the calls that were held but not
// seen by the statement (committed by another session meanwhile), which
// need a look of their own. False when the answer does not fit the batch.
bool ReadBatchAnswer(PGresult* result, const std::vector<CallRow>& calls, std::vector<StoreOutcome>* outcomes,
                     std::vector<size_t>* unseen);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_BATCH_H_
