// The system's files for the spoolers of spool/, in memory: folders of
// files, each step recorded in `steps` ("append .x.part 12", "sync .x.part",
// "sync folder", "rename .x.part Tavlo-000001.prn"...), and any step made to
// fail by naming it in `failing` (its first word and the name it acts on,
// "rename .x.part", or its first two words for the folder, "sync folder").
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "spool/spool_files.h"

namespace banslip {

struct FakeDisk {
  struct File {
    std::string bytes;
    uint64_t id = 0;
    bool locked = false;  // its writer holds it
  };
  // Folders by path, each its files by name; a folder is there once named.
  std::map<std::string, std::map<std::string, File>> folders;
  std::vector<std::string> steps;
  std::set<std::string> failing;
  uint64_t next_id = 1;

  // The failure of the step `step` when it is told to fail (and records it).
  std::optional<Failure> Step(const std::string& step, const std::string& failing_as);
};

class FakeSpoolFiles : public SpoolFiles {
 public:
  explicit FakeSpoolFiles(std::shared_ptr<FakeDisk> disk) : disk_(std::move(disk)) {}

  OpenedFolder OpenFolder(const std::string& path, bool make) override;
  std::optional<Failure> Folders(const std::string& path,
                                 std::vector<std::string>* names) override;
  std::optional<Failure> CanMakeFilesIn(const std::string& path, bool or_its_parent) override;
  std::string Join(const std::string& folder, const std::string& name) const override {
    return folder + "/" + name;
  }
  std::string_view ForbiddenInNames() const override { return ""; }

 private:
  std::shared_ptr<FakeDisk> disk_;
};

}  // namespace banslip
