// A Windows program for the tests: asks the Windows spooler
// (windows/windows_spooler.h) what became of a job, as a later run asks.
//   spooler_probe fate PRINTER NUMBER    the fate of job NUMBER
//   spooler_probe print PRINTER TEXT     prints TEXT as one raw job, asking
//                                        its fate while it is open and once
//                                        it is handed in
//   spooler_probe status BITS            what a job with the status BITS
//                                        (JOB_STATUS_..., decimal) became
// Each fate is one line, "<name> <fate> <said>"; the exit status is 0 unless
// the arguments or the job failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows/job_status.h"
#include "windows/windows_spooler.h"

namespace banslip {
namespace {

const char* FateName(JobFate fate) {
  switch (fate) {
    case JobFate::kPrinted:
      return "printed";
    case JobFate::kHeldWhole:
      return "held-whole";
    case JobFate::kNotPrinted:
      return "not-printed";
    case JobFate::kUnknown:
      break;
  }
  return "unknown";
}

void Tell(const char* name, const JobFateAnswer& answer) {
  std::printf("%s %s %s\n", name, FateName(answer.fate), answer.said.c_str());
}

int Probe(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  WindowsSpooler spooler(std::chrono::seconds(10));
  if (command == "fate" && argc == 4) {
    Tell("fate", spooler.Fate(argv[2], ServerJob{std::atoll(argv[3]), ""}));
    return 0;
  }
  if (command == "status" && argc == 3) {
    Tell("status", FateOfWindowsJob(std::strtoul(argv[2], nullptr, 10), "sem papel"));
    return 0;
  }
  if (command == "print" && argc == 4) {
    OpenedJob opened = spooler.Open(argv[2], "Sonda");
    if (opened.job == nullptr) {
      std::printf("FALHA %s\n", opened.failure.description.c_str());
      return 1;
    }
    PrintJob& job = *opened.job;
    if (job.Write(argv[3]) || job.Flush()) {
      std::printf("FALHA %s\n", job.failure()->description.c_str());
      return 1;
    }
    std::printf("job %lld\n", static_cast<long long>(job.Number()));
    Tell("open", spooler.Fate(argv[2], ServerJob{job.Number(), job.Stamp()}));
    if (job.Commit()) {
      std::printf("FALHA %s\n", job.failure()->description.c_str());
      return 1;
    }
    Tell("handed-in", spooler.Fate(argv[2], ServerJob{job.Number(), job.Stamp()}));
    return 0;
  }
  std::printf("uso: spooler_probe fate IMPRESSORA NUMERO | print IMPRESSORA TEXTO | status BITS\n");
  return 2;
}

}  // namespace
}  // namespace banslip

int main(int argc, char** argv) {
  return banslip::Probe(argc, argv);
}
