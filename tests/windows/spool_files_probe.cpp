// A Windows program for the tests: runs the Windows spool files
// (windows/win_spool_files.h) against the real folder it is given,
//   spool_files_probe FOLDER
// and prints one line per check, "ok <check>" or "FALHA <check>: <why>";
// its exit status is the number of checks that failed. The test under Wine
// runs it and reads the lines.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system_services.h"
#include "windows/wide_text.h"
#include "windows/win_spool_files.h"

namespace banslip {
namespace {

// Number of checks that failed so far, raised by Check and handed back by main as the exit status.
// Probe is a single scenario rather than separate cases: each step works on the files, names and
// handles the earlier ones left, so moving or removing a step changes what the later ones find.
int failed = 0;

// The reason is built by the caller before the call, whether or not the check passes, so it must
// be an expression that is valid on success too; it is printed only on failure.
void Check(const std::string& what, bool ok, const std::string& why = "") {
  std::printf("%s %s%s\n", ok ? "ok" : "FALHA", what.c_str(), ok ? "" : (": " + why).c_str());
  if (!ok) ++failed;
}

// Makes a reason that can be passed to Check even when there is no failure to describe.
std::string Reason(const std::optional<Failure>& failure) {
  return failure ? failure->description : "nenhuma falha";
}

// CREATE_ALWAYS empties a file already there, and the handle is closed before returning, so the
// later steps meet a file that nobody holds.
void WriteWhole(const std::string& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// Expects a root without folders of its own: the listing below must find exactly two, LX and
// Epson, and the move at the end needs the name Epson2 to be free.
void Probe(const std::string& root) {
  WinSpoolFiles files;
  const std::string folder = files.Join(root, "LX");
  OpenedFolder opened = files.OpenFolder(folder, true);
  Check("a missing folder is made and held", opened.folder != nullptr, opened.failure.description);
  if (opened.folder == nullptr) return;
  JobFolder& held = *opened.folder;

  CreatedJobFile created = held.Create("Tavlo", ServerJob{}, false);
  Check("a hidden job file is made", created.file != nullptr, created.failure.description);
  if (created.file == nullptr) return;
  Check("its name is hidden, of its stem",
        created.name.starts_with(".Tavlo-") && created.name.ends_with(".part"), created.name);
  Check("a live job's file is no leftover", held.OpenLeftover(created.name) == nullptr);
  // The held flag tells a file in use from a name that leads nowhere, for which it must be false,
  // as checked further down.
  Check("a live job's file cannot be taken over", held.Adopt(created.name).held);
  {
    // A handle that shares everything (as a program of another Wine prefix,
    // whose sharing this one does not see) still meets the writer's lock.
    HANDLE other = ::CreateFileW(Widen(files.Join(folder, created.name)).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED beyond{};
    // The high half of the offset, so the byte asked for is at 0x40000000 * 2^32 = 2^62, far past
    // any data. Windows enforces byte locks on reads and writes, and a lock out there leaves the
    // file's contents readable.
    beyond.OffsetHigh = 0x40000000;
    // Without LOCKFILE_EXCLUSIVE_LOCK this asks for a shared lock, which a read-only handle may
    // do; it is refused only if the writer's own lock is exclusive.
    Check("a live job's file is locked",
          other != INVALID_HANDLE_VALUE &&
              !::LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond),
          WindowsErrorText(::GetLastError()));
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
  }
  size_t done = 0;
  // The first page is 1 + 6 + 1 = 8 bytes and the unfinished one 1 + 4 = 5, 13 in all. Cutting
  // back to 8 drops just the unfinished page, and the second page appended next brings the file to
  // 16 bytes, the size counted later.
  const std::optional<Failure> appended = created.file->Append("\rpage 1\f\rhalf", &done);
  Check("bytes are appended", !appended && done == 13, Reason(appended));
  Check("they are flushed", !created.file->Sync(false) && !created.file->Sync(true));
  Check("the file is cut back", !created.file->Truncate(8));
  created.file->Append("\rpage 2\f", &done);
  Check("its identity is the one its name leads to",
        held.IdentityOf(created.name) == created.file->Identity());
  Check("the folder's names are synced", !held.Sync(), Reason(held.Sync()));
  Check("a file with a name is not removed", !created.file->Removed());
  const FileIdentity identity = created.file->Identity();

  WriteWhole(files.Join(folder, "Tavlo-000001.prn"), "another job");
  bool taken = false;
  std::optional<Failure> renamed = held.Rename(created.name, "Tavlo-000001.prn", &taken);
  Check("a name taken is never replaced", renamed && taken, Reason(renamed));
  // The flag is still true from the refused rename, so the check passes only if Rename also sets
  // it to false on success.
  renamed = held.Rename(created.name, "Tavlo-000002.prn", &taken);
  Check("a free name is given while the writer holds the file", !renamed && !taken,
        Reason(renamed));
  Check("the renamed file is the job's", held.IdentityOf("Tavlo-000002.prn") == identity);
  // Closes the writer's handle; until then OpenLeftover gives nothing for this file.
  created.file.reset();
  std::unique_ptr<LeftoverFile> left = held.OpenLeftover("Tavlo-000002.prn");
  Check("a file whose writer is gone can be read", left != nullptr);
  if (left != nullptr) {
    const PageCount counted = left->CountWholePages();
    Check("its whole pages are counted", left->Size() == 16 && counted.whole.pages == 2 &&
                                             counted.whole.bytes == 16 && !counted.unread,
          std::to_string(left->Size()) + " bytes, " + std::to_string(counted.whole.pages) +
              " pages in " + std::to_string(counted.whole.bytes));
    std::unique_ptr<LeftoverFile> again = held.OpenLeftover("Tavlo-000002.prn");
    Check("two readers see a leftover at once", again != nullptr);
    Check("a leftover being read cannot be taken over", held.Adopt("Tavlo-000002.prn").held);
  }
  // The second reader closed at the end of the block above; this closes the first. Either one left
  // open would keep the file from being taken over.
  left.reset();
  {
    AdoptedJobFile adopted = held.Adopt("Tavlo-000002.prn");
    Check("a leftover whose readers are gone is taken over", adopted.file != nullptr,
          adopted.failure.description);
    if (adopted.file != nullptr) {
      Check("it is the file its name leads to",
            held.IdentityOf("Tavlo-000002.prn") == adopted.file->Identity());
      Check("a leftover taken over is no other's", held.Adopt("Tavlo-000002.prn").held &&
                                                      held.OpenLeftover("Tavlo-000002.prn") ==
                                                          nullptr);
      const PageCount counted = adopted.file->CountWholePages();
      std::string bytes;
      // Starts at the second page and asks for more than is left: of the 16 bytes, only the 8 from
      // offset 8 on can come back.
      const std::optional<Failure> read = adopted.file->Read(8, 100, &bytes);
      Check("it is read where asked", !read && bytes == "\rpage 2\f" && counted.whole.pages == 2,
            Reason(read) + ", '" + bytes + "'");
      bool taken = false;
      // Frees the name Tavlo-000002.prn, which the check after this block needs to lead nowhere.
      const std::optional<Failure> named =
          held.Rename("Tavlo-000002.prn", ".Tavlo-1-2-j7.part", &taken);
      Check("a file taken over is named while held", !named, Reason(named));
    }
  }
  Check("a name that leads nowhere is taken over by no one",
        held.Adopt("Tavlo-000002.prn").file == nullptr && !held.Adopt("Tavlo-000002.prn").held);

  // Windows removes a file once its last handle closes.
  CreatedJobFile doomed = held.Create("Tavlo", ServerJob{}, false);
  if (doomed.file != nullptr) {
    held.Remove(doomed.name);
    doomed.file.reset();
    Check("a file removed goes with its writer's handle", !held.IdentityOf(doomed.name));
  }

  std::vector<std::string> names;
  ::CreateDirectoryW(Widen(files.Join(root, "Epson")).c_str(), nullptr);
  const std::optional<Failure> listed = files.Folders(root, &names);
  // Either order is accepted, since the listing promises none.
  Check("the folders in a folder are listed, not its files",
        !listed && names.size() == 2 &&
            ((names[0] == "LX" && names[1] == "Epson") || (names[0] == "Epson" && names[1] == "LX")),
        Reason(listed));
  Check("a folder takes files", !files.CanMakeFilesIn(folder, false));
  Check("a missing folder takes none",
        files.CanMakeFilesIn(files.Join(root, "nada"), false).has_value());
  // Same missing path as above; only the last argument differs, letting the parent folder answer
  // for it.
  Check("a missing folder whose parent takes files may be made",
        !files.CanMakeFilesIn(files.Join(root, "nada"), true));
  Check("a file is no folder",
        files.CanMakeFilesIn(files.Join(folder, "Tavlo-000001.prn"), true).has_value());

  OpenedFolder moving = files.OpenFolder(files.Join(root, "Epson"), false);
  if (moving.folder != nullptr) {
    Check("a folder held is at its path", moving.folder->StillAtItsPath());
    const bool moved = ::MoveFileW(Widen(files.Join(root, "Epson")).c_str(),
                                   Widen(files.Join(root, "Epson2")).c_str());
    Check("a held folder can be moved", moved, WindowsErrorText(::GetLastError()));
    if (moved) {
      ::CreateDirectoryW(Widen(files.Join(root, "Epson")).c_str(), nullptr);
      // The path exists again but leads to a new folder, so looking only at whether the path
      // exists would not be enough to notice the move.
      Check("a folder moved and replaced is no longer at its path",
            !moving.folder->StillAtItsPath());
    }
  }
}

}  // namespace
}  // namespace banslip

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = banslip::ProgramArguments(argc, argv);
  // The program's own name counts as the first argument. 100 is more than the checks in Probe
  // could add up to, so it can't be mistaken for a count of failures.
  if (arguments.size() != 2) return 100;
  banslip::Probe(arguments[1]);
  return banslip::failed;
}
