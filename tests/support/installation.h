// One installation of a program as a host sets it up, for the tests that run
// the built programs and then look at everything they left behind: the host
// database, the spool folder and the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/host_database.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip::testing {

// A copy of the built program `name` in `folder`, with the modules it loads
// from its own folder. The program keeps its log in LOGs beside its own file
// (as the kernel names it: a symbolic link would lead back to the build
// folder), so every test that reads the log runs a copy. Answers the copy's
// path.
std::string CopyProgram(const std::string& name, const std::string& folder);

// The names of an installation's folders, and the printer its settings name.
struct InstallationNames {
  std::string app = "app";
  std::string spool = "spool";
  std::string printer_folder = "MATRICIAL";
  std::string printer = "Matricial";  // Nome: found in any letter case
};

// A folder tree as a host sets one up: the program copied into app/ (its log
// goes to app/LOGs), a spool folder with the printer folder MATRICIAL, the
// settings file Cfg.ini naming that printer and the host database Base.db with
// one customer (15) and `bills` bills B0001, B0002... of that customer.
class Installation {
 public:
  static constexpr const char* kSenha = "s3nh@-confiavel";

  // `keys`: how the host declares its key columns and indexes; `names`, its
  // folders' and its printer's.
  explicit Installation(int bills, const std::string& bank = "347",
                        const demo::HostKeys& keys = {}, InstallationNames names = {});

  std::string app() const { return folder.File(names.app); }
  std::string spool() const { return folder.File(names.spool); }
  std::string printer() const { return folder.File(names.spool + "/" + names.printer_folder); }
  std::string settings() const { return folder.File("Cfg.ini"); }
  std::string log() const { return folder.File("app/LOGs/Log_Err.txt"); }

  // A list-mode run of `list` (every bill when empty), as the host starts it.
  Launch Job(std::vector<std::string> list = {}) const;

  // Lets user 65534 reach everything, write the folders and mark the bills,
  // as a host's users can (the other files keep their modes).
  void OpenToNobody() const;

  // The bills that carry a mark (either of the two).
  std::vector<std::string> Marked();

  // The complete slips of every finished job in the printer folder.
  std::vector<std::string> PrintedSlips() const;

  // The bytes of every job handed in to the printer folder.
  std::vector<std::string> HandedInJobs() const;

  // See testing::MarkPromiseBroken: the jobs handed in, the bills marked.
  std::string MarkPromiseBroken();

  // Waits until the job being written holds at least `slips` form feeds, or
  // the program ends, or a minute passes; true when the slips are there. The
  // spool file is watched rather than the database, so that watching takes
  // no lock the program could meet.
  bool WaitForSlips(Child& child, size_t slips) const;

  InstallationNames names;
  TempFolder folder;
  HostDatabase host;
  std::string program;
  std::vector<std::string> ids;
};

}  // namespace banslip::testing
