// The settings reader on arbitrary file bytes: every key the job reads, by the
// file's path and by its bare name looked up in the system folder, and the
// whole settings reading of a job. Values come back as text, cut to their
// size; the reading of a job gives its settings in shape or reports a failure.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "job/print_settings.h"
#include "posix/ini_profile_reader.h"
#include "values/text.h"

namespace banslip::fuzz {
namespace {

constexpr const char* kSecao = "Imprime Bloqueto";
constexpr const char* kNomeArquivo = "Cfg.ini";

// One folder for the whole run, the file rewritten for every input.
struct Pasta {
  Pasta() {
    const char* tmp = std::getenv("TMPDIR");
    std::string modelo =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/banslip-fuzz-ini.XXXXXX";
    if (mkdtemp(modelo.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    caminho = modelo;
    arquivo = caminho + "/" + kNomeArquivo;
  }
  ~Pasta() {
    unlink(arquivo.c_str());
    rmdir(caminho.c_str());
  }
  std::string caminho;
  std::string arquivo;
};

Pasta& PastaDoRun() {
  static Pasta pasta;
  return pasta;
}

void Escrever(const std::string& arquivo, const uint8_t* data, size_t size) {
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::perror("writing the settings file");
    std::abort();
  }
}

void Chave(IniProfileReader& leitor, const std::string& chave, const std::string& padrao,
           size_t tamanho, const Pasta& pasta) {
  const std::string valor = leitor.GetString(kSecao, chave, padrao, tamanho, pasta.arquivo);
  FUZZ_CHECK(IsValidUtf8(valor));
  FUZZ_CHECK(CharacterCount(valor) <= tamanho - 1);
  FUZZ_CHECK(valor.find_first_of("\r\n") == std::string::npos);
}

void Configuracao(IniProfileReader& leitor, const Pasta& pasta) {
  ConfigImpressao config;
  try {
    pLerConfiguracao(leitor, pasta.arquivo, config);
  } catch (const Failure& falha) {
    CheckConversionFailure(falha);
    return;
  }
  FUZZ_CHECK(CharacterCount(config.Impressora) <= kLarguraInstrucao);
  for (const std::string& linha : config.Instrucoes) {
    FUZZ_CHECK(IsValidUtf8(linha));
    FUZZ_CHECK(CharacterCount(linha) == static_cast<size_t>(kLarguraInstrucao));
  }
}

}  // namespace
}  // namespace banslip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace banslip;
  fuzz::Pasta& pasta = fuzz::PastaDoRun();
  fuzz::Escrever(pasta.arquivo, data, size);
  IniProfileReader leitor(pasta.caminho);
  try {
    for (const char* chave : {"Nome", "Linha0", "Linha1", "Linha2", "Linha3", "Linha4", "Linha5"}) {
      fuzz::Chave(leitor, chave, " ", 43, pasta);
    }
    fuzz::Chave(leitor, "limite", "0", 14, pasta);
    fuzz::Chave(leitor, "TAXA", "0", 14, pasta);
    fuzz::Chave(leitor, "Nome", " ", 1, pasta);
    // The same file named without a folder, in other letters, is the same file.
    FUZZ_CHECK(leitor.GetString(fuzz::kSecao, "Nome", " ", 43, "CFG.INI") ==
               leitor.GetString(fuzz::kSecao, "Nome", " ", 43, pasta.arquivo));
    // A section and key in other letters may fit two spellings in the file,
    // or be one of them exactly: what they find is still a clean value.
    const std::string outras_letras =
        leitor.GetString("IMPRIME BLOQUETO", "NOME", " ", 43, "CFG.INI");
    FUZZ_CHECK(IsValidUtf8(outras_letras));
    FUZZ_CHECK(CharacterCount(outras_letras) <= 42);
    FUZZ_CHECK(outras_letras.find_first_of("\r\n") == std::string::npos);
    fuzz::Configuracao(leitor, pasta);
  } catch (const Failure& falha) {
    fuzz::UnexpectedFailure(falha);
  } catch (...) {
    fuzz::UnexpectedException();
  }
  return 0;
}
