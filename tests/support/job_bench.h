// One job run in-process through the driver, as bank 347's program runs it,
// on services a test holds: the settings read from a real folder, a fake file
// system for the log (the program's folder /opt/app), a fake interruption
// watch, and the screen and clock the test gives. The host database engine
// and the spooler are given to each run, so that a test can wrap or fail
// them.
//
//   FakeUserInterface ui;
//   FakeClock clock;
//   JobBench bench{folder.path(), ui, clock};
//   FakeSpooler spooler;
//   SqliteEngine engine{200};
//   bench.Run(engine, spooler, host.path() + ";" + settings + ";B;D;A0001;", senha);
#pragma once

#include <string>

#include "job/error_log.h"
#include "job/job_outcome.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/spooler.h"
#include "platform/user_interface.h"
#include "posix/ini_profile_reader.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_interruption_watch.h"

namespace banslip::testing {

class JobBench {
 public:
  // Settings files are read from `settings_folder`; boxes go to `ui` and the
  // time comes from `clock`, both of which must outlive the bench.
  JobBench(const std::string& settings_folder, UserInterface& ui, ::banslip::Clock& clock);
  JobBench(const JobBench&) = delete;
  JobBench& operator=(const JobBench&) = delete;

  // Runs the command line `comando` (already trimmed and upper-cased, as the
  // program hands it over) once, opening the host with `engine` and the
  // password `senha` and printing through `spooler`; what the job did.
  JobOutcome Run(DatabaseEngine& engine, Spooler& spooler, const std::string& comando,
                 const std::string& senha);

  FakeFileSystem files;                // the log's file, under /opt/app/LOGs
  FakeInterruptionWatch interrupcoes;  // asked between bills

 private:
  UserInterface& ui_;
  ::banslip::Clock& clock_;
  IniProfileReader perfil_;
  ErrorLog log_;
  std::string banco_ = "347";
};

}  // namespace banslip::testing
