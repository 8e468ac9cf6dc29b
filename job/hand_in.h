// Handing in what earlier runs left on this machine (banslip_handin): a job
// whose printer never got it whole holds the slips of bills already marked.
// Its one command names the file; without one it lists what waits. The work
// goes through the spooler seam, so the file is handed in exactly as the
// installation's programs hand their jobs in, and once only.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "job/error_log.h"
#include "platform/spooler.h"

namespace banslip {

// The tool's exit statuses.
inline constexpr int kHandInDone = 0;            // handed in; listing: nothing waits
inline constexpr int kHandInFailed = 1;          // it could not be handed in; the file is as it was
inline constexpr int kHandInWrongArguments = 2;  // the arguments are not the tool's
inline constexpr int kHandInNothingToDo = 3;     // no such pending job: nothing was changed
inline constexpr int kHandInCheckPaper = 4;      // the paper must be looked at first
inline constexpr int kHandInPendingListed = 5;   // listing: jobs wait to be handed in

// What the operator asked for: a file to hand in, or (none) the list.
struct HandInRequest {
  std::optional<std::string> file;
  // "--conferido": the forms were looked at and its slips are not there.
  bool paper_checked = false;
};

// The request in `arguments` (those after the program's name, UTF-8):
// "[--conferido] ARQUIVO", or nothing at all for the list. "--" ends the
// options, for a file whose name starts with "-". Nothing when they are
// anything else (another option, two files, "--conferido" alone).
std::optional<HandInRequest> ParseHandInArguments(const std::vector<std::string>& arguments);

// The label of the tool's lines in the log.
inline constexpr const char* kRotinaEntrega = "EntregaPendente.pEntregar";

// Carries `request` out on `spooler` and says on `out`, in Portuguese, what
// it came to (one or two lines a file); returns the exit status. A hand-in,
// done or failed, is also one line in `log` ("... (<program>:EntregaPendente.
// pEntregar)"); a list writes none. Never throws.
int HandInPending(const HandInRequest& request, Spooler& spooler, ErrorLog& log,
                  const std::string& program, std::ostream& out);

// The pending jobs as the tool and the check list them: one line each, the
// spooler's own, without control characters.
std::vector<std::string> PendingLines(const std::vector<PendingJob>& jobs);

}  // namespace banslip
