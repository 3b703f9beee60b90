/* Preloaded into a program by the process tests, this reports what the
   program left running when it exits: after main has returned and every
   exit handler the program and its libraries registered has run, just
   before the leak checker's own (registered earlier, so run later). Each
   thread but the exiting one is a line "thread <id> <name>", and each
   socket still open (a display connection, say) "socket <fd>", in the file
   that KVT_EXIT_REPORT names; a line "exit <T> <R> <W>" ends a complete
   report: T when the report was made in seconds of the monotonic clock (the
   end of all the program's own ending, before the leak checker's search),
   R and W the nanoseconds the exiting thread had then run and waited for a
   core in all (its scheduler statistics; 0 0 without them). */

#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char report_path[4096];

static void report_at_exit(void) {
  struct timespec ended;
  clock_gettime(CLOCK_MONOTONIC, &ended);
  unsigned long long ran = 0, waited = 0;
  FILE *sched = fopen("/proc/thread-self/schedstat", "r");
  if (sched) {
    if (fscanf(sched, "%llu %llu", &ran, &waited) != 2)
      ran = waited = 0;
    fclose(sched);
  }
  FILE *out = fopen(report_path, "w");
  if (!out)
    return;
  const long self = (long)gettid();
  DIR *tasks = opendir("/proc/self/task");
  if (tasks) {
    struct dirent *e;
    while ((e = readdir(tasks))) {
      if (e->d_name[0] == '.' || atol(e->d_name) == self)
        continue;
      char path[300], name[64] = "";
      snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
      int fd = open(path, O_RDONLY);
      if (fd >= 0) {
        ssize_t n = read(fd, name, sizeof name - 1);
        name[n > 0 ? n : 0] = 0;
        name[strcspn(name, "\n")] = 0;
        close(fd);
      }
      fprintf(out, "thread %s %s\n", e->d_name, name);
    }
    closedir(tasks);
  }
  DIR *fds = opendir("/proc/self/fd");
  if (fds) {
    struct dirent *e;
    while ((e = readdir(fds))) {
      if (e->d_name[0] == '.')
        continue;
      char path[300], target[256];
      snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
      ssize_t n = readlink(path, target, sizeof target - 1);
      if (n > 0) {
        target[n] = 0;
        if (!strncmp(target, "socket:", 7))
          fprintf(out, "socket %s\n", e->d_name);
      }
    }
    closedir(fds);
  }
  fprintf(out, "exit %.6f %llu %llu\n", (double)ended.tv_sec + (double)ended.tv_nsec * 1e-9, ran, waited);
  fclose(out);
}

__attribute__((constructor)) static void install(void) {
  const char *path = getenv("KVT_EXIT_REPORT");
  if (!path || !*path || strlen(path) >= sizeof report_path)
    return;
  strcpy(report_path, path);
  atexit(report_at_exit);
}
