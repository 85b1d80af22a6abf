/*
 * kalvenor.h: the boundary between a call-accounting host and the Kalvenor
 * AOC driver module (Kalvenor.dll on 32-bit Windows, Kalvenor.so on Linux).
 *
 * Rules of the boundary:
 *
 *  - The module exports one function, Run. The host calls it with a pointer
 *    to a HostRecord that the host owns and keeps valid until Run returns.
 *    Run uses the calling C convention (cdecl) and returns the 32-bit
 *    integer 0. It keeps the calling thread until fnStopRequested answers
 *    nonzero. Only one Run may be running at a time in a process.
 *
 *  - The record is an array of machine words (4 bytes on 32-bit targets,
 *    8 bytes on 64-bit ones). A field documented at byte offset X of the
 *    32-bit layout is word X/4 on every target. Reserved words are never read
 *    or written by the driver. Integer fields are signed 32-bit values at the
 *    start of their word.
 *
 *  - Callbacks take pContext first, take their arguments on the stack and
 *    remove them themselves: __stdcall on i386, the platform's default
 *    convention on x86-64. They return a 32-bit integer, which the driver
 *    ignores except for fnStopRequested. Every callback is called on the
 *    thread that called Run, one at a time.
 *
 *  - Every callback must be set. As a safety net the driver treats a NULL
 *    callback as one that does nothing: a NULL fnGetUser or fnGetPassword
 *    yields an empty text, and a NULL fnStopRequested answers "stop", so
 *    that Run cannot be left without a way out. Run(NULL) returns 0 at once.
 *
 *  - Ownership: pointers that the driver passes to a callback (texts,
 *    date-times, spans, trace bytes) belong to the driver and are valid only
 *    during that call; a host that keeps a value copies it. Texts are
 *    NUL-terminated bytes; the driver's own words are in code page 1250.
 *    Trace bytes are not terminated.
 *
 *  - strServer and strPath are the host's text objects: one word that points
 *    at NUL-terminated characters. The driver reads the characters up to the
 *    NUL and nothing else. A NULL text reads as empty.
 *
 *  - Settings are read afresh: nInterval on every pass of the polling loop,
 *    the server, port, path and credentials at every poll.
 *
 * This header compiles as C (C89 with <stdint.h>, or later) and as C++.
 */
#ifndef KALVENOR_H_
#define KALVENOR_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions. */
#if defined(__i386__) || defined(_M_IX86)
#  if defined(_MSC_VER)
#    define KALVENOR_CALLBACK __stdcall
#    define KALVENOR_CDECL __cdecl
#  else
#    define KALVENOR_CALLBACK __attribute__((stdcall))
#    define KALVENOR_CDECL __attribute__((cdecl))
#  endif
#else
#  define KALVENOR_CALLBACK
#  define KALVENOR_CDECL
#endif

/* Status of a date-time or a span. */
enum {
  KALVENOR_STATUS_VALID = 0,
  KALVENOR_STATUS_INVALID = 1,
  KALVENOR_STATUS_NULL = 2
};

#pragma pack(push, 4)
/* A date-time: 12 bytes on every target. dValue counts days since
 * 30 December 1899 00:00, the fraction being the time of day. Before that
 * day the whole days are negative while the fraction counts forward
 * (-1.25 is 29 December 1899 06:00). */
typedef struct KalvenorDateTime {
  double dValue;
  int32_t nStatus;
} KalvenorDateTime;

/* A time span: 12 bytes, a signed number of days and a status. */
typedef struct KalvenorDateTimeSpan {
  double dValue;
  int32_t nStatus;
} KalvenorDateTimeSpan;
#pragma pack(pop)

/* Callback types, in the order of their slots. */
typedef int32_t(KALVENOR_CALLBACK* KalvenorGetTextFn)(void* pContext, char* pBuffer,
                                                      int32_t nCapacity);
typedef int32_t(KALVENOR_CALLBACK* KalvenorTraceReceivedFn)(void* pContext,
                                                            const unsigned char* pByte);
typedef int32_t(KALVENOR_CALLBACK* KalvenorTraceSentFn)(void* pContext,
                                                        const unsigned char* pBlock,
                                                        int32_t nLength);
typedef int32_t(KALVENOR_CALLBACK* KalvenorStopRequestedFn)(void* pContext);
typedef int32_t(KALVENOR_CALLBACK* KalvenorCallRecordFn)(
    void* pContext, int32_t nKind, const KalvenorDateTime* pStartDate,
    const KalvenorDateTime* pStart, const KalvenorDateTimeSpan* pDuration, const char* strNumber,
    int32_t nReserved, double dAmount, const char* strCalled);
typedef int32_t(KALVENOR_CALLBACK* KalvenorLogFn)(void* pContext, const KalvenorDateTime* pTime,
                                                  const char* strText);
typedef int32_t(KALVENOR_CALLBACK* KalvenorPollResultFn)(void* pContext, int32_t nResult);

/* The value fnCallRecord always receives as nKind, and as nReserved. */
#define KALVENOR_CALL_KIND 105
#define KALVENOR_CALL_RESERVED 0

/* Capacity that fnGetUser and fnGetPassword are given, NUL included. */
#define KALVENOR_CREDENTIAL_CAPACITY 255

/* The host record. The comment of each field gives its byte offset in the
 * 32-bit layout; on 64-bit targets the offset is twice that. */
typedef struct HostRecord {
  void* pContext;                       /*   0 */
  uintptr_t reserved1[2];               /*   4 */
  KalvenorGetTextFn fnGetUser;          /*  12: capacity 255 */
  KalvenorGetTextFn fnGetPassword;      /*  16: capacity 255 */
  uintptr_t reserved5[11];              /*  20 */
  KalvenorTraceReceivedFn fnTraceReceived; /* 64 */
  KalvenorTraceSentFn fnTraceSent;      /*  68 */
  KalvenorStopRequestedFn fnStopRequested; /* 72 */
  uintptr_t reserved19[1];              /*  76 */
  KalvenorCallRecordFn fnCallRecord;    /*  80 */
  uintptr_t reserved21[6];              /*  84 */
  KalvenorLogFn fnLog;                  /* 108 */
  KalvenorPollResultFn fnPollResult;    /* 112 */
  uintptr_t reserved29[5];              /* 116 */
  int32_t nInterval;                    /* 136: seconds between polls */
  uintptr_t reserved35[3];              /* 140 (aligned to the next word) */
  const char* strServer;                /* 152: AOC server */
  const char* strPath;                  /* 156: request path, may end in "&prefix=..." */
  int32_t nPort;                        /* 160: TCP port */
} HostRecord;

/* The module's one export. */
typedef int32_t(KALVENOR_CDECL* KalvenorRunFn)(HostRecord* pHost);

/* Compile-time checks of the layout for both word sizes. */
#define KALVENOR_WORD(offset32) ((offset32) / 4 * sizeof(void*))
#if defined(__cplusplus)
#  define KALVENOR_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define KALVENOR_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#  define KALVENOR_STATIC_ASSERT(cond, name) typedef char kalvenor_assert_##name[(cond) ? 1 : -1]
#endif
KALVENOR_STATIC_ASSERT(sizeof(uintptr_t) == sizeof(void*), word_is_pointer);
KALVENOR_STATIC_ASSERT(sizeof(KalvenorDateTime) == 12, datetime_is_12_bytes);
KALVENOR_STATIC_ASSERT(sizeof(KalvenorDateTimeSpan) == 12, span_is_12_bytes);
KALVENOR_STATIC_ASSERT(offsetof(KalvenorDateTime, nStatus) == 8, datetime_status_at_8);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, pContext) == KALVENOR_WORD(0), off_pContext);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnGetUser) == KALVENOR_WORD(12), off_fnGetUser);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnGetPassword) == KALVENOR_WORD(16), off_fnGetPassword);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnTraceReceived) == KALVENOR_WORD(64), off_fnTraceReceived);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnTraceSent) == KALVENOR_WORD(68), off_fnTraceSent);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnStopRequested) == KALVENOR_WORD(72), off_fnStopRequested);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnCallRecord) == KALVENOR_WORD(80), off_fnCallRecord);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnLog) == KALVENOR_WORD(108), off_fnLog);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, fnPollResult) == KALVENOR_WORD(112), off_fnPollResult);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, nInterval) == KALVENOR_WORD(136), off_nInterval);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, strServer) == KALVENOR_WORD(152), off_strServer);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, strPath) == KALVENOR_WORD(156), off_strPath);
KALVENOR_STATIC_ASSERT(offsetof(HostRecord, nPort) == KALVENOR_WORD(160), off_nPort);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KALVENOR_H_ */
