// The callbacks the host serves to the driver through its record. The
// record's pContext points at the HostState; every callback catches all
// exceptions, since it is called from C through the module.
#ifndef KALVENOR_HOST_SESSION_DRIVER_CALLBACKS_H_
#define KALVENOR_HOST_SESSION_DRIVER_CALLBACKS_H_

#include <cstdint>
#include <string>

#include "host/collector/session/host_state.h"
#include "kalvenor.h"

namespace kalvenor::host {

// Zeroes the record, then fills the settings and every callback slot, with
// pContext pointing at state. The record reads state's texts, so state must
// not change them while Run runs.
void FillHostRecord(HostState* state, HostRecord* record);

// Copies text into the driver's buffer within capacity, NUL included,
// truncating if needed; writes nothing when there is no room at all.
int32_t CopyCredential(const std::string& text, char* buffer, int32_t capacity);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SESSION_DRIVER_CALLBACKS_H_
