#include "tools/lib/preview_stream.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace banslip::preview {
namespace {

constexpr char kLf = 0x0A;
constexpr char kFf = 0x0C;
constexpr char kCr = 0x0D;
constexpr char kDc2 = 0x12;
constexpr char kEsc = 0x1B;

constexpr std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "ESC", "SYN", "ETB", "CAN", "EM",  "SUB", "FS",  "GS",  "RS",  "US"};

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// Bytes 0x80-0x9F that Windows-1252 leaves without a character.
bool IsUndefinedCp1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// The printer's state while reading; what outlives a form feed (line spacing,
// form length) is the printer's own and carries on to the next slip.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::vector<Slip> Read() {
    while (pos_ < bytes_.size()) {
      StartSlip();
      while (pos_ < bytes_.size() && !slip_.ended_by_form_feed) Step();
      FinishSlip();
    }
    return std::move(slips_);
  }

 private:
  unsigned char At(size_t i) const { return static_cast<unsigned char>(bytes_[i]); }

  void StartSlip() {
    slip_ = Slip{};
    slip_.first_offset = pos_;
    line_ = 0;
    column_ = 0;
    top_of_form_ = 0;  // after a form feed the paper stands at a top of form
  }

  void FinishSlip() {
    slip_.end_offset = pos_;
    slip_.form_length = form_length_;
    slip_.eighth_inch_lines = eighth_inch_lines_;
    slips_.push_back(std::move(slip_));
  }

  void Step() {
    const unsigned char byte = At(pos_);
    switch (byte) {
      case kCr:
        column_ = 0;
        ++pos_;
        return;
      case kLf:
        ++line_;
        column_ = 0;
        if (slip_.lines.size() < static_cast<size_t>(line_)) slip_.lines.resize(line_);
        ++pos_;
        return;
      case kFf:
        FormFeed();
        ++pos_;
        return;
      case kDc2:  // normal width is what the 80 columns assume already
        ++pos_;
        return;
      case kEsc:
        Escape();
        return;
    }
    if (byte < 0x20 || byte == 0x7F) {
      const std::string name = byte == 0x7F ? "DEL" : kControlNames[byte];
      Unknown(1, "control byte " + name + ", which this system never sends: skipped");
    } else if (IsUndefinedCp1252(byte)) {
      Unknown(1, "byte with no character in Windows-1252: skipped");
    } else {
      Place(static_cast<char>(byte));
      ++pos_;
    }
  }

  void Escape() {
    if (pos_ + 1 >= bytes_.size()) {
      Unknown(1, "ESC at the end of the file, its command cut off");
      return;
    }
    const unsigned char command = At(pos_ + 1);
    if (command == '0') {
      eighth_inch_lines_ = true;
      pos_ += 2;
    } else if (command == 'C') {
      PageLength();
    } else {
      const std::string shown =
          command > 0x20 && command < 0x7F ? " ('" + std::string(1, command) + "')" : "";
      Unknown(2, "printer command ESC " + Hex(command) + shown +
                     ", which this system never sends: skipped (any bytes it takes show as text)");
    }
  }

  // ESC C n with n from 1 to 127 sets a form of n lines starting here; ESC C 0 m
  // would set it in inches, which this system never does.
  void PageLength() {
    if (pos_ + 2 >= bytes_.size()) {
      Unknown(bytes_.size() - pos_, "page length command ESC C cut off by the end of the file");
      return;
    }
    const unsigned char n = At(pos_ + 2);
    if (n == 0) {
      const size_t size = pos_ + 3 < bytes_.size() ? 4 : 3;
      Unknown(size, "page length in inches (ESC C 0), which this system never sends: skipped");
    } else if (n > 127) {
      Unknown(3,
              "page length of " + std::to_string(n) + " lines, beyond the printer's 127: skipped");
    } else {
      form_length_ = n;
      top_of_form_ = line_;
      pos_ += 3;
    }
  }

  void FormFeed() {
    slip_.ended_by_form_feed = true;
    if (form_length_ == 0) return;
    // A line with text but no line feed is printed first, so it counts as used.
    const bool pending = slip_.lines.size() > static_cast<size_t>(line_);
    const int from_top = line_ + (pending ? 1 : 0) - top_of_form_;
    const int forms = std::max(1, (from_top + form_length_ - 1) / form_length_);
    slip_.next_form_line = top_of_form_ + forms * form_length_;
  }

  void Place(char c) {
    if (slip_.lines.size() <= static_cast<size_t>(line_)) slip_.lines.resize(line_ + 1);
    PrintedLine& line = slip_.lines[line_];
    if (line.text.size() <= static_cast<size_t>(column_)) line.text.resize(column_ + 1, ' ');
    char& cell = line.text[column_];
    if (c != ' ') {
      if (cell != ' ' && cell != c) line.overprinted = true;
      cell = c;
    }
    ++column_;
  }

  void Unknown(size_t size, std::string meaning) {
    slip_.unknown.push_back({pos_, std::string(bytes_.substr(pos_, size)), std::move(meaning)});
    pos_ += size;
  }

  std::string_view bytes_;
  size_t pos_ = 0;
  std::vector<Slip> slips_;
  Slip slip_;
  int line_ = 0;         // from 0 at the slip's first line
  int column_ = 0;       // from 0
  int top_of_form_ = 0;  // line of the slip where the current form began
  int form_length_ = 0;
  bool eighth_inch_lines_ = false;
};

}  // namespace

std::vector<Slip> ReadPrinterStream(std::string_view bytes) {
  return Reader(bytes).Read();
}

bool AllUnderstood(const std::vector<Slip>& slips) {
  for (const Slip& slip : slips) {
    if (!slip.unknown.empty()) return false;
  }
  return true;
}

}  // namespace banslip::preview
