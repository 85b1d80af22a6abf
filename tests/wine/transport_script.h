/* The transport stand-in's part of a script: what the module must set, and
 * one scripted transfer per poll.
 *
 *   url "TEXT"          the CURLOPT_URL every poll must set
 *   userpwd "TEXT"      the CURLOPT_USERPWD every poll must set
 *   userpwd none        CURLOPT_USERPWD must not be set
 *   transfer            begins the script of the next poll (the next
 *                       curl_easy_init); the steps below belong to it
 *   init_fails          curl_easy_init of this poll returns NULL
 *   debug TYPE "BYTES"  calls the debug callback; TYPE is text, header_in,
 *                       header_out, data_in, data_out, ssl_data_in,
 *                       ssl_data_out or a number
 *   write "BYTES"       calls the write callback with size 1 and the bytes
 *   progress [A B C D]  calls the progress callback (download total and
 *                       done, upload total and done; whole numbers, default 0)
 *   result N            what curl_easy_perform returns after the steps
 *                       (default 0) */
#ifndef KALVENOR_WINE_TRANSPORT_SCRIPT_H_
#define KALVENOR_WINE_TRANSPORT_SCRIPT_H_

#include <stddef.h>
#include <stdint.h>

#include "script_text.h"

typedef enum { STEP_DEBUG, STEP_WRITE, STEP_PROGRESS } StepKind;

typedef struct TransferStep {
  StepKind kind;
  int line;
  int info_type;          /* STEP_DEBUG */
  const char* data;       /* STEP_DEBUG, STEP_WRITE */
  size_t size;
  double counts[4];       /* STEP_PROGRESS */
} TransferStep;

typedef struct Transfer {
  int line;
  int init_fails;
  TransferStep* steps;
  size_t step_count;
  int result;
} Transfer;

typedef struct TransportScript {
  Script script;
  const char* url;
  size_t url_size;
  int userpwd_none;
  const char* userpwd;
  size_t userpwd_size;
  Transfer* transfers;
  size_t transfer_count;
} TransportScript;

/* The name of a debug info type as scripts and recordings write it. */
const char* InfoTypeName(int info_type);

int TransportScriptLoad(const char* path, TransportScript* out, char* error, size_t error_size);

#endif /* KALVENOR_WINE_TRANSPORT_SCRIPT_H_ */
