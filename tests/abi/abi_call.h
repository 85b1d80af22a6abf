/* Calls the module's Run through a few lines of assembly that fill every
 * callee-saved register with a known value and record the stack pointer and
 * those registers after Run returns. A Run that is not cdecl, or a callback
 * convention mismatch inside the module that unbalances the stack, shows as
 * a stack pointer that differs from the one before the call. */
#ifndef KALVENOR_ABI_CALL_H_
#define KALVENOR_ABI_CALL_H_

#include <stdint.h>

#define ABI_SAVED_REGISTERS 5

typedef struct AbiCallState {
  uintptr_t sp_before;                    /* stack pointer before the call */
  uintptr_t sp_after;                     /* after the caller removed the argument */
  uintptr_t saved[ABI_SAVED_REGISTERS];   /* callee-saved registers after the call */
  uintptr_t result;                       /* the register holding the result */
} AbiCallState;

/* The values the callee-saved registers hold during the call. */
extern const uintptr_t abi_saved_expected[ABI_SAVED_REGISTERS];
/* Names of those registers, for messages. */
extern const char* const abi_saved_names[ABI_SAVED_REGISTERS];

/* Calls run(record) as a cdecl function of one pointer argument. */
void abi_call_run(void* run, void* record, AbiCallState* state);

#endif /* KALVENOR_ABI_CALL_H_ */
