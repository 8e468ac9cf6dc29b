// The job's command line (`vComando`): prepared from the program's arguments,
// then read field by field from the front.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace banslip {

// The text the job reads: the program's arguments joined by single spaces,
// with leading and trailing spaces removed and every letter in capitals
// (accented letters too).
std::string PrepararComando(int argc, const char* const* argv);
std::string PrepararComando(std::string_view texto);

// The fields of a prepared command line, taken one after the other from the
// front. Each field is the text before the next ";"; fields are not trimmed,
// and ";;" gives an empty field.
class CommandFields {
 public:
  explicit CommandFields(std::string comando) : comando_(std::move(comando)) {}

  // The next field, its ";" passed over. Throws Failure 5 naming what is left
  // when no ";" is left; the reader then stays where it was.
  std::string Take();
  // Whether another field, ended by its ";", is left.
  bool HasField() const;
  // What has not been taken yet.
  std::string_view Rest() const { return std::string_view(comando_).substr(inicio_); }

 private:
  std::string comando_;
  size_t inicio_ = 0;  // where the next field starts
};

}  // namespace banslip
