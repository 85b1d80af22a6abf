/* A one-shot HTTP server on 127.0.0.1 for the ABI test: it accepts one
 * connection, keeps the request header it received and answers with a fixed
 * response, all within a time limit. */
#ifndef KALVENOR_ABI_SERVER_H_
#define KALVENOR_ABI_SERVER_H_

#include <pthread.h>
#include <stddef.h>

#define ABI_SERVER_MAX_REQUEST 8192

typedef struct AbiServer {
  int listener;
  int port;
  pthread_t thread;
  const char* response;          /* sent whole, in one write */
  size_t response_length;
  char request[ABI_SERVER_MAX_REQUEST + 1]; /* the request header, NUL-terminated */
  size_t request_length;
  int served;                    /* 1 once the response went out */
} AbiServer;

/* Listens on an ephemeral port and serves one request in a thread.
 * Returns 0 on success. */
int abi_server_start(AbiServer* server, const char* response, size_t response_length);

/* Waits for the thread (it gives up by itself after its time limit). */
void abi_server_join(AbiServer* server);

/* A port on 127.0.0.1 on which nothing listens: bound once, then closed. */
int abi_closed_port(void);

#endif /* KALVENOR_ABI_SERVER_H_ */
