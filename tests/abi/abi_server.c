/* Runs a single HTTP exchange on a background thread, so that a client in the same process can be
   tested against it. abi_server_start binds and listens before it creates the thread, so clients
   can connect as soon as it returns 0; serve then accepts, reads, answers and drains. The caller
   and the thread share the AbiServer without a lock, so request and served are to be read after
   abi_server_join. */
#define _POSIX_C_SOURCE 200809L
#include "abi_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Every wait of the server is bounded by this. */
#define ABI_SERVER_WAIT_MS 20000

static int bind_loopback(int* port) {
  struct sockaddr_in address;
  socklen_t length = sizeof address;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* Port 0 lets the kernel choose a free port; getsockname below reads back which one it chose. */
  address.sin_port = 0;
  if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      getsockname(fd, (struct sockaddr*)&address, &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

static int wait_readable(int fd) {
  struct pollfd entry;
  entry.fd = fd;
  entry.events = POLLIN;
  entry.revents = 0;
  /* A timeout (0) and an error (-1) both count as not readable. A peer's close does count as
     readable, and the recv that follows then returns 0. */
  return poll(&entry, 1, ABI_SERVER_WAIT_MS) == 1;
}

/* Reads until the blank line that ends the request header. */
static void read_request(AbiServer* server, int fd) {
  while (server->request_length < ABI_SERVER_MAX_REQUEST) {
    ssize_t got;
    if (!wait_readable(fd)) return;
    got = recv(fd, server->request + server->request_length,
               ABI_SERVER_MAX_REQUEST - server->request_length, 0);
    if (got <= 0) return;
    server->request_length += (size_t)got;
    /* The array has one byte more than ABI_SERVER_MAX_REQUEST, so the terminator fits even when
       the buffer is full. */
    server->request[server->request_length] = '\0';
    if (strstr(server->request, "\r\n\r\n") != NULL) return;
  }
}

static void* serve(void* argument) {
  AbiServer* server = argument;
  int fd;
  if (!wait_readable(server->listener)) return NULL;
  fd = accept(server->listener, NULL, NULL);
  if (fd < 0) return NULL;
  read_request(server, fd);
  /* read_request also returns on a timeout, a close or a full buffer; without the blank line
     nothing is sent and served stays 0. */
  if (strstr(server->request, "\r\n\r\n") != NULL &&
      send(fd, server->response, server->response_length, MSG_NOSIGNAL) ==
          (ssize_t)server->response_length) {
    server->served = 1;
  }
  shutdown(fd, SHUT_WR);
  /* Let the client close first, so its last read sees the end cleanly. */
  if (wait_readable(fd)) {
    char rest[256];
    while (recv(fd, rest, sizeof rest, 0) > 0 && wait_readable(fd)) {
    }
  }
  close(fd);
  return NULL;
}

int abi_server_start(AbiServer* server, const char* response, size_t response_length) {
  memset(server, 0, sizeof *server);
  /* Only the pointer is kept, so the response must stay alive until abi_server_join returns. */
  server->response = response;
  server->response_length = response_length;
  server->listener = bind_loopback(&server->port);
  if (server->listener < 0) return -1;
  if (listen(server->listener, 1) != 0 ||
      pthread_create(&server->thread, NULL, serve, server) != 0) {
    close(server->listener);
    /* With -1 here, a later abi_server_join returns at once instead of joining a thread that was
       never created. */
    server->listener = -1;
    return -1;
  }
  return 0;
}

void abi_server_join(AbiServer* server) {
  if (server->listener < 0) return;
  pthread_join(server->thread, NULL);
  close(server->listener);
  server->listener = -1;
}

int abi_closed_port(void) {
  int port = 0;
  int fd = bind_loopback(&port);
  if (fd < 0) return -1;
  close(fd);
  return port;
}
