/*
 * Builds the list of findings by making calls a job itself makes, such as OpenDuplicatas and
 * pLerConfiguracao, and turning what they throw into text. CheckJob gives the command line to a
 * Checker, whose steps append to one shared list, so the order of the calls is the order of the
 * report. The command line comes first because its fields decide what the database and settings
 * steps open. When those fields cannot be read, the subjects that depend on them are entered as
 * not checked, while pending jobs and the log, which need no field, are still examined.
 */
#include "job/job_check.h"

#include <memory>
#include <optional>
#include <utility>

#include "job/command_line.h"
#include "job/hand_in.h"
#include "job/host_records.h"
#include "job/print_settings.h"
#include "values/failure.h"

namespace banslip {
namespace {

using Outcome = CheckedItem::Outcome;

// Puts " e " before the last name and ", " before the others: A, B, C gives "A, B e C". One name
// stands alone, and no names give an empty text.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " e " : ", ";
    text += names[i];
  }
  return text;
}

std::string Quoted(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back("'" + name + "'");
  return Joined(quoted);
}

// Either slash counts on any platform; only a name with neither gets the hint about where bare
// names are looked for.
bool WithFolder(const std::string& file) {
  return file.find_first_of("/\\") != std::string::npos;
}

// Runs `step`, which tells what it found; a failure it throws is the finding.
template <typename Step>
CheckedItem Try(std::string subject, Step&& step) {
  // Starts as passed, so `step` only has to return its text; the outcome changes only when it
  // throws.
  CheckedItem item{std::move(subject), Outcome::kPassed, {}};
  try {
    item.finding = step();
  } catch (...) {
    item.outcome = Outcome::kFailed;
    item.finding = FailureMessage(FailureFromCurrentException());
  }
  return item;
}

CheckedItem NotChecked(std::string subject, std::string why) {
  return {std::move(subject), Outcome::kNotChecked, std::move(why)};
}

// The command line as a job reads it.
struct Fields {
  std::string base;
  std::string settings;
  // Stays true when the command line stops before the mode, which makes Database() try the marks
  // as well.
  bool list_mode = true;
  bool mode_given = false;
};

class Checker {
 public:
  explicit Checker(const CheckServices& servicos) : s_(servicos) {}

  // Good for one call per Checker: the list is moved out at the end.
  std::vector<CheckedItem> Run(std::string vComando) {
    std::optional<Fields> fields = CommandLine(std::move(vComando));
    if (!fields) {
      for (const char* subject : {"Base de dados", "Arquivo de configuração", "Impressora"}) {
        items_.push_back(NotChecked(subject, "a linha de comando não diz qual"));
      }
      Pending();
      items_.push_back(Log());
      return std::move(items_);
    }
    Database(*fields);
    Settings(*fields);
    Pending();
    items_.push_back(Log());
    return std::move(items_);
  }

 private:
  // Returns nothing when either of the first two fields is missing, after entering the failed item
  // itself. "x;y;B;D;" gives base x, settings y and list mode; "x;y;" gives the same with
  // `mode_given` false.
  std::optional<Fields> CommandLine(std::string vComando) {
    CommandFields comando(std::move(vComando));
    Fields fields;
    CheckedItem item{"Linha de comando", Outcome::kPassed, {}};
    try {
      fields.base = comando.Take();
      fields.settings = comando.Take();
    } catch (const Failure&) {
      item.outcome = Outcome::kFailed;
      item.finding =
          "a linha de comando começa pelo arquivo da base de dados e pelo arquivo de "
          "configuração, cada um seguido de ';' (BASE;CONFIGURACAO;B;D;DUPLICATA;...)";
      items_.push_back(std::move(item));
      return std::nullopt;
    }
    try {
      comando.Take();  // the bank's or the customer's account: either prints
      // Take() throws before the assignment, so a missing mode leaves both defaults as they were.
      // A mode given as anything but "D" is direct, as in the job.
      fields.list_mode = comando.Take() == "D";
      fields.mode_given = true;
    } catch (const Failure&) {
      // Only the database and the settings: checked as for a list, which
      // needs the most.
    }
    item.finding = "base '" + fields.base + "', configuração '" + fields.settings + "', ";
    if (!fields.mode_given) {
      item.finding += "modo não dado: verificado como para o modo lista, que marca as duplicatas";
    } else if (fields.list_mode) {
      item.finding += "modo lista: cada duplicata impressa é marcada";
    } else {
      item.finding += "modo direto: nada é marcado";
    }
    items_.push_back(std::move(item));
    return fields;
  }

  void Database(const Fields& fields) {
    // Qualified because inside this class plain `Database` names the method below, not the type.
    std::unique_ptr<banslip::Database> base;
    items_.push_back(Try("Base de dados", [&] {
      // Assigned only if the open succeeds, so a null `base` afterwards is the sign that it
      // failed.
      base = s_.engine.OpenDatabase(fields.base, s_.SenhaBaseDados);
      return "'" + fields.base + "' aberta com a senha dada";
    }));
    if (!base) {
      for (const char* subject : {"Tabela TABELA_CADERNO", "Tabela TABELA_CLI", "Marcas",
                                  "Taxa de juros"}) {
        items_.push_back(NotChecked(subject, "a base de dados não abriu"));
      }
      return;
    }
    // Declared outside its check because the marks are tried later on this same cursor.
    std::unique_ptr<TableCursor> duplicatas;
    items_.push_back(Try("Tabela TABELA_CADERNO", [&] {
      duplicatas = OpenDuplicatas(*base);
      return "índice ID_DUPLIC e campos " + Joined(CamposDaDuplicata());
    }));
    items_.push_back(Try("Tabela TABELA_CLI", [&] {
      std::unique_ptr<TableCursor> clientes = OpenClientes(*base);
      const std::string found = "índice ID_CLI e campos " + Joined(CamposDoCliente());
      clientes->Close();
      return found;
    }));
    if (!fields.list_mode) {
      items_.push_back({"Marcas", Outcome::kPassed, "o modo direto não marca duplicatas"});
    } else if (!duplicatas) {
      items_.push_back(NotChecked("Marcas", "a tabela TABELA_CADERNO não abriu"));
    } else {
      items_.push_back(Try("Marcas", [&] {
        // The same call a list job makes before its first slip, with the same fields.
        duplicatas->CheckWritable(CamposDaMarca());
        return "os campos " + Joined(CamposDaMarca()) + " de TABELA_CADERNO podem ser gravados";
      }));
    }
    if (duplicatas) duplicatas->Close();
    items_.push_back(Try("Taxa de juros", [&] {
      // The rate goes into a throwaway object; only whether it can be read matters here.
      ConfigImpressao config;
      pLerTaxaJuros(*base, config);
      return std::string("campo TAXAJUROS de Tabela_config lido");
    }));
    try {
      base->Close();
    } catch (...) {
      // Only read, and nothing held: nothing to lose.
    }
  }

  void Settings(const Fields& fields) {
    // Located before it is read, so that the findings can name the full path even when reading
    // fails.
    const ProfileReader::Location file = s_.profile.Locate(fields.settings);
    const std::string looked_for =
        WithFolder(fields.settings) ? "" : " (um nome sem pasta é procurado " + s_.bare_name_lookup + ")";
    if (file.ambiguous) {
      items_.push_back({"Arquivo de configuração", Outcome::kFailed,
                        "'" + file.path +
                            "' pode ser qualquer de dois ou mais arquivos que diferem só em "
                            "maiúsculas e minúsculas: renomeie um deles ou escreva o nome exato"});
    } else if (!file.readable) {
      items_.push_back({"Arquivo de configuração", Outcome::kFailed,
                        "'" + file.path + "' não existe ou não pode ser lido" + looked_for +
                            ": dê o caminho completo na linha de comando ou copie o arquivo "
                            "para lá"});
    }
    if (file.ambiguous || !file.readable) {
      // Without the file there is no printer name, so the spooler is not asked.
      items_.push_back(NotChecked("Impressora", "é a chave Nome do arquivo de configuração"));
      return;
    }
    ConfigImpressao config;
    CheckedItem read = Try("Arquivo de configuração", [&] {
      pLerConfiguracao(s_.profile, fields.settings, config);
      return "'" + file.path + "'" + looked_for;
    });
    if (read.outcome == Outcome::kFailed) {
      read.finding += " (no arquivo '" + file.path + "', seção [Imprime Bloqueto])";
    }
    items_.push_back(std::move(read));
    // Checked even when the read failed: pLerConfiguracao stores "Nome" before it converts
    // "Limite" and "Taxa", so a bad amount still leaves a name to try.
    items_.push_back(Printer(config.Impressora, file.path));
  }

  // An empty name is reported as a gap in the settings file without asking the spooler. A name the
  // spooler refuses is reported with its reason and the printers that do exist, so the operator
  // can correct the key.
  CheckedItem Printer(const std::string& name, const std::string& settings_path) {
    if (name.empty()) {
      return {"Impressora", Outcome::kFailed,
              "o arquivo de configuração '" + settings_path +
                  "' não dá a impressora (chave Nome da seção [Imprime Bloqueto])"};
    }
    // No value means the spooler found nothing against the printer.
    const std::optional<Failure> why = s_.spooler.Check(name);
    if (!why) return {"Impressora", Outcome::kPassed, "'" + name + "', " + s_.printer_route};
    std::string finding = FailureMessage(*why) + ". A impressora é a chave Nome do arquivo '" +
                          settings_path + "'";
    const std::vector<std::string> existing = s_.spooler.Printers();
    finding += existing.empty() ? "; nenhuma impressora foi encontrada (" + s_.printer_route + ")"
                                : "; as impressoras que existem (" + s_.printer_route +
                                      "): " + Quoted(existing);
    return {"Impressora", Outcome::kFailed, finding};
  }

  // A job on any printer meets what an earlier run left for it, so each one
  // is listed whatever the command line names.
  void Pending() {
    std::vector<std::string> lines;
    try {
      // Both calls sit inside the `try`, so a failure to list the jobs becomes one failed item and
      // the log is still checked.
      lines = PendingLines(s_.spooler.Pending());
    } catch (...) {
      items_.push_back({"Trabalhos pendentes", Outcome::kFailed,
                        FailureMessage(FailureFromCurrentException())});
      return;
    }
    // No return is needed here: with no lines, the loop below adds nothing.
    if (lines.empty()) {
      items_.push_back({"Trabalhos pendentes", Outcome::kPassed,
                        "nenhum bloqueto de execuções anteriores espera ser entregue"});
    }
    for (std::string& line : lines) {
      items_.push_back({"Trabalho pendente", Outcome::kWaiting, std::move(line)});
    }
  }

  // VerificarGravacao returns its failure instead of throwing it, so this check does without Try.
  CheckedItem Log() {
    const std::optional<Failure> why = s_.log.VerificarGravacao();
    if (why) return {"Log", Outcome::kFailed, FailureMessage(*why)};
    return {"Log", Outcome::kPassed, "'" + s_.log.LogFolder() + "Log_Err.txt' pode ser gravado"};
  }

  // Held by reference: the services must outlive the Checker.
  const CheckServices& s_;
  std::vector<CheckedItem> items_;
};

}  // namespace

// A new Checker for each call, so no findings carry over from an earlier check.
std::vector<CheckedItem> CheckJob(std::string vComando, const CheckServices& servicos) {
  return Checker(servicos).Run(std::move(vComando));
}

}  // namespace banslip
