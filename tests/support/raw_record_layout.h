/* The host record as the hosts that know nothing of the project's headers
 * see it: the byte offsets of the fields in the 32-bit layout (the field at
 * byte X is machine word X/4 on every target) and the fillers that mark the
 * words a host does not set. Plain C, shared by the ABI test host and the
 * Wine recording host, and written apart from include/kalvenor.h on
 * purpose, so that those hosts check the header's layout instead of
 * repeating it. */
#ifndef KALVENOR_TESTS_SUPPORT_RAW_RECORD_LAYOUT_H_
#define KALVENOR_TESTS_SUPPORT_RAW_RECORD_LAYOUT_H_

#include <stdint.h>

enum {
  OFF_CONTEXT = 0,
  OFF_GET_USER = 12,
  OFF_GET_PASSWORD = 16,
  OFF_TRACE_RECEIVED = 64,
  OFF_TRACE_SENT = 68,
  OFF_STOP_REQUESTED = 72,
  OFF_CALL_RECORD = 80,
  OFF_LOG = 108,
  OFF_POLL_RESULT = 112,
  OFF_INTERVAL = 136,
  OFF_SERVER = 152,
  OFF_PATH = 156,
  OFF_PORT = 160
};
#define WORD(offset32) ((offset32) / 4)
/* The record ends with nPort's word; the words behind it guard its end. */
#define RECORD_WORDS 48

/* Every word the host does not set holds a filler, and so does the upper
 * half of an integer field's word on 64-bit targets; none may change. */
#define FILLER(index) ((uintptr_t)0xA5A5A5A5u ^ (uintptr_t)(index))
#define UPPER_FILLER ((uint64_t)0x5A5A5A5Au)

#endif /* KALVENOR_TESTS_SUPPORT_RAW_RECORD_LAYOUT_H_ */
