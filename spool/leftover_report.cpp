#include "spool/leftover_report.h"

#include <algorithm>
#include <cstring>

namespace banslip {

namespace {
constexpr char kFormFeed = '\f';
constexpr size_t kExtension = sizeof(kHiddenJobExtension) - 1;
}  // namespace

void CountFormFeeds(const char* data, size_t size, int64_t offset, WholePages* whole) {
  const char* const end = data + size;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, kFormFeed, end - p)));
       ++p) {
    ++whole->pages;
    whole->bytes = offset + (p - data) + 1;
  }
}

int64_t FormFeedsIn(std::string_view bytes) {
  WholePages whole;
  CountFormFeeds(bytes.data(), bytes.size(), 0, &whole);
  return whole.pages;
}

std::optional<Failure> AppendCounted(JobFile& file, std::string_view bytes, WholePages* length) {
  size_t done = 0;
  std::optional<Failure> failure = file.Append(bytes, &done);
  length->bytes += static_cast<int64_t>(done);
  length->pages += FormFeedsIn(bytes.substr(0, done));
  return failure;
}

std::string HandedInName(const std::string& hidden_name, const std::string& suffix) {
  std::string name = hidden_name;
  if (name.starts_with('.')) name.erase(0, 1);
  if (name.ends_with(kHiddenJobExtension)) name.resize(name.size() - kExtension);
  return name + suffix + ".prn";
}

std::string WholePagesReport(const WholePages& whole, const std::string& printer,
                             const std::string& path, const LeftoverInstruction& instruction) {
  if (whole.pages == 0) {
    // No slip of it can have had its bill marked; saying more would be a guess.
    return "Não contém nenhum bloqueto inteiro: não há nada nele a entregar à impressora";
  }
  return "Contém " + std::to_string(whole.pages) + " bloqueto(s) inteiro(s), nos primeiros " +
         std::to_string(whole.bytes) +
         " bytes; as duplicatas desses bloquetos já estão marcadas como impressas (a última "
         "talvez não). Para entregá-los à impressora, " +
         instruction(printer, path, whole.bytes);
}

std::optional<Failure> LeftoverJob(JobFolder& folder, const std::string& name,
                                   const std::string& path, const std::string& printer,
                                   const LeftoverInstruction& instruction, const std::string& what) {
  std::unique_ptr<LeftoverFile> file = folder.OpenLeftover(name);
  if (file == nullptr) return std::nullopt;
  const int64_t size = file->Size();
  const PageCount counted = file->CountWholePages();
  file.reset();
  std::string description = "Erro de E/S do dispositivo: " + what + ": '" + path + "' (" +
                            std::to_string(size) + " bytes). ";
  if (counted.unread) {
    // Whole pages may follow what could be read: a command cutting the file
    // there would lose them.
    description += "Não pôde ser lido inteiro (" + counted.unread->description +
                   "); contém ao menos " + std::to_string(counted.whole.pages) +
                   " bloqueto(s) inteiro(s), cujas duplicatas já estão marcadas como impressas "
                   "(a última talvez não). Conserve o arquivo até que possa ser lido";
  } else {
    description += WholePagesReport(counted.whole, printer, path, instruction);
  }
  return Failure{err::kDeviceIoError, description};
}

std::vector<std::string> HiddenJobFiles(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) {
    return name.size() <= 1 + kExtension || !name.starts_with('.') ||
           !name.ends_with(kHiddenJobExtension);
  });
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace banslip
