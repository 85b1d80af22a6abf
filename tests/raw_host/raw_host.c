/*
 * Plays the host towards a module: RawHostBuild fills an array of words with function addresses,
 * integers and text pointers, and the module calls back through those addresses. Each callback
 * finds its host with Serving, starts a RawEvent with Begin and passes it to the event hook, while
 * failed checks reach the failure hook through Fail. They all share g_serving, so a host must be
 * built before a callback runs. RawHostCheckUnchanged compares the record with a snapshot taken by
 * RawHostBuild, so it belongs between the run and RawHostFree.
 */
#include "raw_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The host that the callbacks serve: the one built last. */
static RawHost* g_serving = NULL;

static void Fail(RawHost* host, const char* what) { host->hooks->failure(host, what); }

/* The host behind a callback's pContext. A wrong context is reported and
 * the callback still serves the host it belongs to. */
static RawHost* Serving(void* context, const char* callback) {
  /* The context is compared but not dereferenced, so even a garbage pointer is reported instead of
     crashing here. */
  if (context != (void*)g_serving) {
    char what[96];
    snprintf(what, sizeof what, "%s got a wrong pContext", callback);
    Fail(g_serving, what);
  }
  return g_serving;
}

static void Begin(RawHost* host, RawEvent* event, RawCallback callback) {
  /* Zeroing leaves the fields that belong to other callbacks NULL or 0, so a hook sees no
     leftovers from the stack. */
  memset(event, 0, sizeof *event);
  event->callback = callback;
  event->index = ++host->calls[callback];
}

/* Writes a credential with its NUL; 0 when it does not fit. */
static int WriteCredential(char* buffer, int32_t capacity, const char* text) {
  const size_t length = strlen(text);
  /* The sign is tested before the cast, which would turn a negative capacity into a huge one. A
     capacity of 255 takes at most 254 characters and the NUL. */
  if (buffer == NULL || capacity <= 0 || length >= (size_t)capacity) return 0;
  memcpy(buffer, text, length + 1);
  return 1;
}

/* ---- The callbacks ---- */

static int32_t RAW_CALLBACK OnGetUser(void* context, char* buffer, int32_t capacity) {
  RawHost* host = Serving(context, "fnGetUser");
  RawEvent event;
  Begin(host, &event, RAW_GET_USER);
  event.buffer = buffer;
  event.capacity = capacity;
  event.answer = host->settings.user;
  /* The hook runs before the write, so it sees the buffer as the module passed it. */
  host->hooks->event(host, &event);
  if (capacity != RAW_CREDENTIAL_CAPACITY) Fail(host, "fnGetUser got a capacity other than 255");
  if (!WriteCredential(buffer, capacity, host->settings.user)) {
    Fail(host, "fnGetUser cannot write the user name");
    return 0;
  }
  /* Set only after a successful write, so that OnGetPassword measures from a buffer that really
     received the user name. */
  host->user_buffer = buffer;
  return 0;
}

/* With the user name "abc" written at p, its NUL at p+3 gives way to the colon and the password is
   expected at p+4. The byte before the buffer is read only once the address has matched, so the
   read stays inside the user name's buffer. */
static int32_t RAW_CALLBACK OnGetPassword(void* context, char* buffer, int32_t capacity) {
  RawHost* host = Serving(context, "fnGetPassword");
  RawEvent event;
  Begin(host, &event, RAW_GET_PASSWORD);
  event.buffer = buffer;
  event.capacity = capacity;
  event.answer = host->settings.password;
  /* The password goes right behind the user name and the colon that the
   * driver appended to it. */
  event.behind_colon = host->user_buffer != NULL && buffer != NULL &&
                       buffer == host->user_buffer + strlen(host->settings.user) + 1 &&
                       buffer[-1] == ':';
  host->hooks->event(host, &event);
  /* One user name serves one password: a second fnGetPassword without a new fnGetUser is reported
     as misplaced. */
  host->user_buffer = NULL;
  if (capacity != RAW_CREDENTIAL_CAPACITY) Fail(host, "fnGetPassword got a capacity other than 255");
  if (!event.behind_colon) Fail(host, "fnGetPassword's buffer is not right behind user name and colon");
  if (!WriteCredential(buffer, capacity, host->settings.password)) {
    Fail(host, "fnGetPassword cannot write the password");
  }
  return 0;
}

static int32_t RAW_CALLBACK OnTraceReceived(void* context, const unsigned char* byte) {
  RawHost* host = Serving(context, "fnTraceReceived");
  RawEvent event;
  Begin(host, &event, RAW_TRACE_RECEIVED);
  event.bytes = byte;
  /* A fixed length lets a hook handle both traces as a block with a length. */
  event.length = 1;
  host->hooks->event(host, &event);
  return 0;
}

static int32_t RAW_CALLBACK OnTraceSent(void* context, const unsigned char* block, int32_t length) {
  RawHost* host = Serving(context, "fnTraceSent");
  RawEvent event;
  Begin(host, &event, RAW_TRACE_SENT);
  event.bytes = block;
  event.length = length;
  host->hooks->event(host, &event);
  return 0;
}

static int32_t RAW_CALLBACK OnStopRequested(void* context) {
  RawHost* host = Serving(context, "fnStopRequested");
  RawEvent event;
  Begin(host, &event, RAW_STOP_REQUESTED);
  /* Both builtins describe the function they stand in, so they must stay in this body; in a helper
     they could give the helper's own caller and frame. */
  event.site = (uintptr_t)__builtin_return_address(0);
  event.frame = (uintptr_t)__builtin_frame_address(0);
  /* The hook's answer goes back to the module here, whereas the other callbacks return 0 whatever
     the hook says. */
  return host->hooks->event(host, &event);
}

static int32_t RAW_CALLBACK OnCallRecord(void* context, int32_t kind,
                                         const unsigned char* start_date,
                                         const unsigned char* start,
                                         const unsigned char* duration, const char* number,
                                         int32_t reserved, double amount, const char* called) {
  RawHost* host = Serving(context, "fnCallRecord");
  RawEvent event;
  Begin(host, &event, RAW_CALL_RECORD);
  event.kind = kind;
  event.start_date = start_date;
  event.start = start;
  event.duration = duration;
  event.number = number;
  event.reserved = reserved;
  event.amount = amount;
  event.called = called;
  /* The hook is called before the NULL check below, so it must cope with NULL pointers itself. */
  host->hooks->event(host, &event);
  if (start_date == NULL || start == NULL || duration == NULL) {
    Fail(host, "fnCallRecord got a NULL date-time or span");
  }
  return 0;
}

static int32_t RAW_CALLBACK OnLog(void* context, const unsigned char* time, const char* text) {
  RawHost* host = Serving(context, "fnLog");
  RawEvent event;
  Begin(host, &event, RAW_LOG);
  event.time = time;
  event.text = text;
  host->hooks->event(host, &event);
  return 0;
}

static int32_t RAW_CALLBACK OnPollResult(void* context, int32_t result) {
  RawHost* host = Serving(context, "fnPollResult");
  RawEvent event;
  Begin(host, &event, RAW_POLL_RESULT);
  event.result = result;
  host->hooks->event(host, &event);
  return 0;
}

/* ---- The record ---- */

static void SetWord(RawHost* host, int offset32, uintptr_t value) {
  host->record[WORD(offset32)] = value;
}

/* An integer field: the signed 32-bit value at the start of its word; the
 * rest of a 64-bit word keeps a filler that a correct reader never sees. */
static void SetInteger(RawHost* host, int offset32, int32_t value) {
  /* The cast to uint32_t prevents sign extension: -1 becomes 0xFFFFFFFF with a clear upper half,
     into which the filler can then be ORed unaltered. */
  uintptr_t word = (uintptr_t)(uint32_t)value;
#if UINTPTR_MAX > 0xFFFFFFFFu
  word |= (uintptr_t)(UPPER_FILLER << 32);
#endif
  host->record[WORD(offset32)] = word;
}

static uintptr_t FunctionWord(void (*function)(void)) {
  uintptr_t word;
  memcpy(&word, &function, sizeof word);
  return word;
}

static void* Allocate(size_t size) {
  void* block = calloc(1, size);
  if (block == NULL) {
    fputs("out of memory\n", stderr);
    exit(2);
  }
  return block;
}

/* For "ab" on a 32-bit target the header takes 4 + 12 = 16 bytes and the block 19, with the
   characters at offset 16. On a 64-bit target the header takes 20. */
static void MakeText(RawText* text, const char* characters) {
  const size_t length = strlen(characters);
  const size_t header = sizeof(void*) + 3 * sizeof(int32_t);
  const int32_t fields[3] = {(int32_t)length, (int32_t)length, 1};
  text->size = header + length + 1;
  text->block = (unsigned char*)Allocate(text->size);
  text->copy = (unsigned char*)Allocate(text->size);
  /* The pointer-sized slot in front stays zero from calloc; the fields behind it are length,
     allocated length and a reference count of 1. */
  memcpy(text->block + sizeof(void*), fields, sizeof fields);
  memcpy(text->block + header, characters, length + 1);
  memcpy(text->copy, text->block, text->size);
  text->characters = (const char*)(text->block + header);
}

/* The record holds the host's own address and pointers into its text blocks, so the host must not
   be moved or copied while in use. A host built before must be freed first, because the memset
   drops its block pointers. */
void RawHostBuild(RawHost* host, const RawSettings* settings, const RawHooks* hooks, void* owner) {
  int i;
  memset(host, 0, sizeof *host);
  host->settings = *settings;
  host->hooks = hooks;
  host->owner = owner;
  MakeText(&host->server, settings->server);
  MakeText(&host->path, settings->path);
  /* The fillers go in first, so that each word not set below keeps one. */
  for (i = 0; i < RECORD_WORDS; ++i) host->record[i] = FILLER(i);
  SetWord(host, OFF_CONTEXT, (uintptr_t)(void*)host);
  SetWord(host, OFF_GET_USER, FunctionWord((void (*)(void))OnGetUser));
  SetWord(host, OFF_GET_PASSWORD, FunctionWord((void (*)(void))OnGetPassword));
  SetWord(host, OFF_TRACE_RECEIVED, FunctionWord((void (*)(void))OnTraceReceived));
  SetWord(host, OFF_TRACE_SENT, FunctionWord((void (*)(void))OnTraceSent));
  SetWord(host, OFF_STOP_REQUESTED, FunctionWord((void (*)(void))OnStopRequested));
  SetWord(host, OFF_CALL_RECORD, FunctionWord((void (*)(void))OnCallRecord));
  SetWord(host, OFF_LOG, FunctionWord((void (*)(void))OnLog));
  SetWord(host, OFF_POLL_RESULT, FunctionWord((void (*)(void))OnPollResult));
  SetInteger(host, OFF_INTERVAL, settings->interval);
  SetWord(host, OFF_SERVER, (uintptr_t)(const void*)host->server.characters);
  SetWord(host, OFF_PATH, (uintptr_t)(const void*)host->path.characters);
  SetInteger(host, OFF_PORT, settings->port);
  /* The snapshot must follow the last SetWord or SetInteger, or RawHostCheckUnchanged would blame
     the module for the host's own writes. */
  memcpy(host->original, host->record, sizeof host->record);
  g_serving = host;
}

int RawHostCheckUnchanged(RawHost* host) {
  int i, changes = 0;
  char what[96];
  for (i = 0; i < RECORD_WORDS; ++i) {
    if (host->record[i] != host->original[i]) {
      snprintf(what, sizeof what, "the module changed word %d of the record (byte %d of the 32-bit layout)",
               i, i * 4);
      Fail(host, what);
      ++changes;
    }
  }
  /* The comparison covers the whole block, so a changed length or reference count is found as well
     as changed characters. */
  if (memcmp(host->server.block, host->server.copy, host->server.size) != 0) {
    Fail(host, "the module changed the host's text object strServer");
    ++changes;
  }
  if (memcmp(host->path.block, host->path.copy, host->path.size) != 0) {
    Fail(host, "the module changed the host's text object strPath");
    ++changes;
  }
  return changes;
}

void RawHostFree(RawHost* host) {
  free(host->server.block);
  free(host->server.copy);
  free(host->path.block);
  free(host->path.copy);
  /* Freeing an older host leaves a later one serving. */
  if (g_serving == host) g_serving = NULL;
  memset(host, 0, sizeof *host);
}
