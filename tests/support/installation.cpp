/*
 * Lays out a program folder, a filled host database, a settings file and a printer folder for a
 * test, then reads back what a run left in them. The constructor prepares everything, Job
 * describes a launch on it, and Marked and HandedInJobs supply the two sides that
 * MarkPromiseBroken compares. Names separate the states of a job: those starting with "Tavlo-"
 * count as handed in, while WaitForSlips watches the ones starting with ".Tavlo-".
 */
#include "tests/support/installation.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "posix/service_modules.h"
#include "tests/support/files.h"
#include "tests/support/office.h"
#include "tests/support/printed_jobs.h"

namespace banslip::testing {

std::string CopyProgram(const std::string& name, const std::string& folder) {
  for (const std::string& file : {name, std::string(kCupsModule), std::string(kWindowModule),
                                  std::string(kPostgresModule), std::string(kOdbcModule)}) {
    // The PostgreSQL module is built only where libpq is, the ODBC module
    // where unixODBC is.
    if ((file == kPostgresModule || file == kOdbcModule) && !Exists(BuiltProgram(file))) continue;
    // copy_file throws when the source is missing. Overwriting lets a second program be copied
    // into a folder that already has the modules.
    std::filesystem::copy_file(BuiltProgram(file), folder + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod((folder + "/" + file).c_str(), 0755);
  }
  return folder + "/" + name;
}

Installation::Installation(int bills, const std::string& bank, const demo::HostKeys& keys,
                           InstallationNames names_given)
    : names(std::move(names_given)), host(folder.File("Base.db"), kSenha, keys) {
  ::mkdir(app().c_str(), 0755);
  program = CopyProgram("banslip" + bank, app());
  std::filesystem::create_directories(printer());
  WriteFile(settings(), Settings(names.printer));
  ids = AddOffice(host, bills);
}

Launch Installation::Job(std::vector<std::string> list) const {
  Launch launch;
  launch.program = program;
  // An empty list stands for all the bills the constructor added, so a job without bills cannot be
  // asked for this way.
  launch.arguments = {ListCommand(host.path(), settings(), list.empty() ? ids : list)};
  launch.environment = {
      {"BANSLIP_UI", "console"}, {"BANSLIP_DB_PASSWORD", kSenha}, {"BANSLIP_SPOOL_DIR", spool()}};
  return launch;
}

// Lets a process of another user work here. The folders need write access as well as the database,
// because SQLite creates its journal beside the file.
void Installation::OpenToNobody() const {
  for (const std::string& path : {folder.path(), app(), spool(), printer()}) {
    ::chmod(path.c_str(), 0777);
  }
  ::chmod(host.path().c_str(), 0666);
}

std::vector<std::string> Installation::Marked() {
  std::vector<std::string> marked;
  for (const auto& [id, mark] : Marks(host.sql())) {
    // Either field is enough, so a half-written mark is reported too.
    if (!IsNull(mark.banco) || !IsNull(mark.data)) marked.push_back(id);
  }
  return marked;
}

std::vector<std::string> Installation::PrintedSlips() const {
  std::vector<std::string> slips;
  for (const std::string& job : FilesStarting(printer(), "Tavlo-")) {
    for (std::string& slip : CompleteSlips(ReadFile(job))) slips.push_back(std::move(slip));
  }
  return slips;
}

std::vector<std::string> Installation::HandedInJobs() const {
  std::vector<std::string> jobs;
  for (const std::string& job : FilesStarting(printer(), "Tavlo-")) jobs.push_back(ReadFile(job));
  return jobs;
}

std::string Installation::MarkPromiseBroken() {
  // Qualified because the member's own name would otherwise hide the free function.
  return testing::MarkPromiseBroken(HandedInJobs(), Marked());
}

// Returns while the child is still at work on a job, or false once it has ended or 60 seconds have
// passed.
bool Installation::WaitForSlips(Child& child, size_t slips) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.Running() && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& job : FilesStarting(printer(), ".Tavlo-")) {
      // Counted per file and not summed: for slips = 2, two jobs with one form feed each do not
      // satisfy it.
      if (FormFeeds(ReadFile(job)) >= slips) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace banslip::testing
