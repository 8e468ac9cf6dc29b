// banslip_bench_spawn <report> <output> <program> [arguments...]
//
// Runs the program with its standard output and error in <output> and writes
// to <report> one line: "<wait status> <seconds> <peak KB> <CPU seconds>".
// The benchmark starts every measured program through this small process:
// Linux carries the peak memory of the process that forks over to the program
// it executes, so a program forked straight from the (much larger) benchmark
// would be charged with the benchmark's memory. Exit status 0 when the report
// was written.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "uso: banslip_bench_spawn <relatorio> <saida> <programa> [args...]\n");
    return 2;
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds =
      static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 1;
  std::fprintf(report, "%d %.6f %ld %.6f\n", status, seconds, usage.ru_maxrss, cpu);
  return std::fclose(report) == 0 ? 0 : 1;
}
