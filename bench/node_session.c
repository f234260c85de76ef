/* SPDX-License-Identifier: MIT */
/* One session of teldanode over loopback TCP, as node software has it:
   teldanode is started on the accepted connection (as inetd starts it),
   and a plain client (no TCP_QUICKACK, no TCP_NODELAY: the kernel's
   delayed acknowledgements) talks as a user does: the callsign, then at
   each PROMPT the next line (the request, then BYE), then it reads until
   the node closes the connection.
   Usage: node_session TELDANODE CONFIG CALLSIGN REQUEST PROMPT
   Exits 0 when the node ended with 0 after both prompts. */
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
  if (argc != 6) {
    fprintf(stderr, "usage: node_session TELDANODE CONFIG CALLSIGN REQUEST PROMPT\n");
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
  char line[512];
  int n = snprintf(line, sizeof line, "%s\r", argv[3]);
  if (n < 0 || (size_t)n >= sizeof line || write(peer, line, (size_t)n) != n) return 1;
  /* The prompt is looked for across reads: the last bytes of one read are
     kept before the next. */
  const char* prompt = argv[5];
  size_t promptLength = strlen(prompt);
  if (promptLength == 0 || promptLength >= 256) return 2;
  static char buffer[65536 + 256];
  size_t kept = 0;
  int prompts = 0;
  ssize_t got;
  while ((got = read(peer, buffer + kept, sizeof buffer - kept)) > 0) {
    size_t filled = kept + (size_t)got;
    for (size_t i = 0; i + promptLength <= filled; ++i) {
      if (memcmp(buffer + i, prompt, promptLength) != 0) continue;
      ++prompts;
      const char* next = prompts == 1 ? argv[4] : prompts == 2 ? "BYE" : NULL;
      if (next != NULL) {
        n = snprintf(line, sizeof line, "%s\r", next);
        if (n < 0 || (size_t)n >= sizeof line || write(peer, line, (size_t)n) != n) return 1;
      }
      i += promptLength - 1;
    }
    kept = filled < promptLength - 1 ? filled : promptLength - 1;
    memmove(buffer, buffer + filled - kept, kept);
  }
  close(peer);
  int status;
  if (waitpid(node, &status, 0) != node) return 1;
  return prompts >= 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
