// Every name a job's file is given in a printer folder or the journal
// folder, and reading them back: one place, so that what a writer makes and
// what a reader of leftovers looks for never drift apart.
//
//   .<stem>-<process>-<random>.part            a job being written (hidden)
//   .<stem>-<process>-<random>-j<number>.part  a journal that records the
//                                              print server's job number
//   .<stem>-<process>-<random>-j<number>s<stamp>.part
//                                              ... and the job's stamp
//   <document>-NNNNNN.prn                      a finished job, NNNNNN one
//                                              more than the highest of that
//                                              document in its folder
//
// A name is read from its right end: a stem may hold '-' and digits (a queue
// "LX-300"), the fields after it never hold anything but digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"

namespace banslip {

// The file hidden job files end with.
inline constexpr char kHiddenJobExtension[] = ".part";

// The hidden name of a new job file: `stem` and the writer's `process` and
// `random` number; `server_job` (a number more than 0, a stamp of letters
// and digits) the print server's job its journal records.
std::string HiddenJobName(const std::string& stem, uint64_t process, uint64_t random,
                          const ServerJob& server_job = {});

// What a hidden job name holds.
struct HiddenJob {
  std::string stem;
  ServerJob server_job;  // number 0: none recorded (an older journal, a spool folder's job)
};

// The parts of `name`; nothing when it is not a hidden job name.
std::optional<HiddenJob> ReadHiddenJobName(std::string_view name);

// `name` (a hidden job name) recording the server's job `server_job`
// instead of any it recorded; `name` itself when it is not a hidden job name.
std::string WithServerJob(const std::string& name, const ServerJob& server_job);

// The hidden job files among `names`, sorted.
std::vector<std::string> HiddenJobFiles(std::vector<std::string> names);

// The finished job `number` of `document`: "<document>-NNNNNN.prn".
std::string FinishedJobName(const std::string& document, int64_t number);

// The highest NNNNNN among the finished jobs of `document` in `names`; 0
// when none. Numbers of more than fifteen digits are not ours.
int64_t HighestJobNumber(const std::vector<std::string>& names, const std::string& document);

// A document name that names one visible file in a folder and nothing else:
// '/', '\', the characters in `forbidden`, control characters and a leading
// '.' become '_', an empty name "_", a long one cut (never inside a UTF-8
// sequence).
std::string SafeDocumentName(const std::string& name, std::string_view forbidden);

// The stem of the journals of `queue`: what a file name can hold of it.
std::string JournalStem(const std::string& queue, std::string_view forbidden);

// `path` split at its last '/' or '\' (which no job file's name holds on
// any system): the folder ("." when none) and the name.
struct SplitPath {
  std::string folder;
  std::string name;
};
SplitPath SplitAtLastSeparator(const std::string& path);

}  // namespace banslip
