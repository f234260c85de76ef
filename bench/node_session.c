/* SPDX-License-Identifier: MIT */
/* One session of teldanode over loopback TCP, as node software has it:
   teldanode is started on the accepted connection (as inetd starts it),
   and a plain client (no TCP_QUICKACK, no TCP_NODELAY: the kernel's
   delayed acknowledgements) sends the callsign, one request and BYE,
   then reads until the node closes the connection.
   Usage: node_session TELDANODE CONFIG CALLSIGN REQUEST
   Exits 0 when the node ended with 0 after sending something. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: node_session TELDANODE CONFIG CALLSIGN REQUEST\n");
    return 2;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0)
    return 1;
  pid_t node = fork();
  if (node < 0) return 1;
  if (node == 0) {
    int connection = accept(listener, NULL, NULL);
    int null = open("/dev/null", O_WRONLY);
    if (connection < 0 || null < 0) _exit(127);
    dup2(connection, 0);
    dup2(connection, 1);
    dup2(null, 2);
    char* args[] = {argv[1], "-c", argv[2], NULL};
    execv(argv[1], args);
    _exit(127);
  }
  close(listener);
  int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (peer < 0 || connect(peer, (struct sockaddr*)&address, sizeof address) != 0) return 1;
  char lines[512];
  int n = snprintf(lines, sizeof lines, "%s\r%s\rBYE\r", argv[3], argv[4]);
  if (n < 0 || (size_t)n >= sizeof lines || write(peer, lines, (size_t)n) != n) return 1;
  char buffer[65536];
  long received = 0;
  ssize_t got;
  while ((got = read(peer, buffer, sizeof buffer)) > 0) received += got;
  close(peer);
  int status;
  if (waitpid(node, &status, 0) != node) return 1;
  return received > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
