/*
 * Tries the printer first and looks for the cause only when it does not open. With no name
 * configured, the settings file is located again to tell apart several matching files, an
 * unreadable one, and a readable one that gives no name. With a name, the printer's own failure is
 * passed on, with the file that holds the name added to it.
 */
#include "job/open_printer.h"

namespace banslip {
namespace {

bool ComPasta(const std::string& arquivo) {
  return arquivo.find_first_of("/\\") != std::string::npos;
}

}  // namespace

std::optional<Failure> OpenConfiguredPrinter(MPrinter& impressora, const ConfigImpressao& config,
                                             ProfileReader& perfil,
                                             const std::string& arquivo_configuracao) {
  // Zero means that it did not open; an empty result here is the success the caller tests for.
  if (impressora.OpenPrinter(config.Impressora) != 0) return std::nullopt;
  // Without a name the spooler can only say that no printer is called "";
  // the settings file tells the operator what to mend.
  if (config.Impressora.empty()) {
    const ProfileReader::Location arquivo = perfil.Locate(arquivo_configuracao);
    // Asked ahead of readability, since the remedy differs: renaming a file rather than supplying
    // one.
    if (arquivo.ambiguous) {
      return Failure{err::kPathNotFound,
                     "Caminho não encontrado: o arquivo de configuração '" + arquivo.path +
                         "' pode ser qualquer de dois ou mais que diferem só em maiúsculas e "
                         "minúsculas: renomeie um deles ou escreva o nome exato"};
    }
    if (!arquivo.readable) {
      return Failure{err::kPathNotFound,
                     "Caminho não encontrado: o arquivo de configuração '" + arquivo.path +
                         "' não existe ou não pode ser lido, e é ele que dá a impressora (Nome)" +
                         (ComPasta(arquivo_configuracao)
                              ? ""
                              : ". Um nome sem pasta é procurado na pasta de BANSLIP_SYSTEM_DIR "
                                "ou, sem ela, na pasta do programa: dê o caminho completo ou "
                                "copie o arquivo para lá")};
    }
    return Failure{err::kInvalidArgument,
                   "Chamada de procedimento ou argumento inválido: o arquivo de configuração '" +
                       arquivo.path +
                       "' não dá a impressora (chave Nome da seção [Imprime Bloqueto])"};
  }
  // The general I/O error serves only when the printer object kept no failure, so the caller gets
  // a reason either way.
  Failure falha = impressora.OpenFailure().value_or(Failure{
      err::kDeviceIoError,
      "Erro de E/S do dispositivo: a impressora '" + config.Impressora + "' não pôde ser aberta"});
  // The operator mends the name where it is written.
  falha.description += ". A impressora é a chave Nome do arquivo de configuração '" +
                       perfil.Locate(arquivo_configuracao).path + "'";
  return falha;
}

}  // namespace banslip
