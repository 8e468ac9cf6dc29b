#include "spool/job_names.h"

#include <algorithm>

namespace banslip {

namespace {

constexpr size_t kMaxDocumentName = 128;  // bytes; leaves room for the suffixes in NAME_MAX
constexpr char kFinishedExtension[] = ".prn";
constexpr size_t kHiddenExtensionSize = sizeof(kHiddenJobExtension) - 1;

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool LettersAndDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// The field that records a server's job: "j<number>", then "s<stamp>" when
// it has one.
std::string ServerJobField(const ServerJob& job) {
  if (job.number <= 0) return "";
  std::string field = "-j" + std::to_string(job.number);
  if (LettersAndDigits(job.stamp)) field += "s" + job.stamp;
  return field;
}

int64_t Number(std::string_view digits) {
  int64_t number = 0;
  for (char c : digits) number = number * 10 + (c - '0');
  return number;
}

// The body of a hidden name (between '.' and ".part"); nothing when `name`
// is not one.
std::optional<std::string_view> Body(std::string_view name) {
  if (name.size() <= 1 + kHiddenExtensionSize || !name.starts_with('.') ||
      !name.ends_with(kHiddenJobExtension)) {
    return std::nullopt;
  }
  return name.substr(1, name.size() - 1 - kHiddenExtensionSize);
}

// Where the "-<process>-<random>" of `body` starts, and the server's job it
// records after them (`*server_job`); npos when it has none.
size_t WriterFieldsAt(std::string_view body, ServerJob* server_job) {
  *server_job = ServerJob{};
  size_t end = body.size();
  size_t dash = body.rfind('-');
  if (dash == std::string_view::npos) return std::string_view::npos;
  const std::string_view last = body.substr(dash + 1);
  const size_t stamp = last.find('s');
  const std::string_view digits =
      last.substr(1, stamp == std::string_view::npos ? std::string_view::npos : stamp - 1);
  if (last.size() > 1 && last[0] == 'j' && AllDigits(digits) &&
      (stamp == std::string_view::npos || LettersAndDigits(last.substr(stamp + 1)))) {
    server_job->number = Number(digits);
    if (stamp != std::string_view::npos) server_job->stamp = std::string(last.substr(stamp + 1));
    end = dash;
  }
  for (int field = 0; field < 2; ++field) {
    if (end == 0) return std::string_view::npos;
    dash = body.rfind('-', end - 1);
    if (dash == std::string_view::npos || !AllDigits(body.substr(dash + 1, end - dash - 1))) {
      return std::string_view::npos;
    }
    end = dash;
  }
  return end == 0 ? std::string_view::npos : end;
}

}  // namespace

std::string HiddenJobName(const std::string& stem, uint64_t process, uint64_t random,
                          const ServerJob& server_job) {
  return "." + stem + "-" + std::to_string(process) + "-" + std::to_string(random) +
         ServerJobField(server_job) + kHiddenJobExtension;
}

std::optional<HiddenJob> ReadHiddenJobName(std::string_view name) {
  const std::optional<std::string_view> body = Body(name);
  if (!body) return std::nullopt;
  HiddenJob job;
  const size_t at = WriterFieldsAt(*body, &job.server_job);
  if (at == std::string_view::npos) return std::nullopt;
  job.stem = std::string(body->substr(0, at));
  return job;
}

std::string WithServerJob(const std::string& name, const ServerJob& server_job) {
  const std::optional<std::string_view> body = Body(name);
  ServerJob recorded;
  if (!body || WriterFieldsAt(*body, &recorded) == std::string_view::npos) return name;
  std::string_view kept = *body;
  if (recorded.number > 0) kept = kept.substr(0, kept.rfind('-'));
  return "." + std::string(kept) + ServerJobField(server_job) + kHiddenJobExtension;
}

std::vector<std::string> HiddenJobFiles(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return !Body(name); });
  std::sort(names.begin(), names.end());
  return names;
}

std::string FinishedJobName(const std::string& document, int64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return document + "-" + digits + kFinishedExtension;
}

int64_t HighestJobNumber(const std::vector<std::string>& names, const std::string& document) {
  int64_t highest = 0;
  const std::string prefix = document + "-";
  const size_t extension = sizeof(kFinishedExtension) - 1;
  for (const std::string_view name : names) {
    if (name.size() < prefix.size() + 6 + extension || !name.starts_with(prefix) ||
        !name.ends_with(kFinishedExtension)) {
      continue;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - extension);
    if (digits.size() > 15 || !AllDigits(digits)) continue;  // not one of ours
    highest = std::max(highest, Number(digits));
  }
  return highest;
}

std::string SafeDocumentName(const std::string& name, std::string_view forbidden) {
  std::string safe = name;
  for (char& c : safe) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' ||
        forbidden.find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  if (safe.size() > kMaxDocumentName) {
    size_t cut = kMaxDocumentName;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  if (safe.empty()) return "_";
  // A finished job must not be hidden.
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

std::string JournalStem(const std::string& queue, std::string_view forbidden) {
  std::string stem = queue;
  for (char& c : stem) {
    if (c == '/' || c == '\\' || forbidden.find(c) != std::string_view::npos) c = '_';
  }
  return stem;
}

SplitPath SplitAtLastSeparator(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace banslip
