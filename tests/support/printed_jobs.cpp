/*
 * Cuts the raw bytes of print jobs into slips and checks them against the bills marked as printed.
 * The form feed ends a page, and pages are counted in two ways: FormFeeds counts the bytes, while
 * CompleteSlips keeps only well-formed slips. MarkPromiseBroken compares the two counts, so a
 * damaged slip shows up as a difference.
 */
#include "tests/support/printed_jobs.h"

#include <algorithm>
#include <cctype>

#include "tests/slip/slip_stream.h"

namespace banslip::testing {

std::string UpToTheLastFormFeed(const std::string& bytes) {
  const size_t last = bytes.rfind('\f');
  return last == std::string::npos ? "" : bytes.substr(0, last + 1);
}

size_t FormFeeds(const std::string& bytes) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\f'));
}

// Goes by form feeds alone, without looking at the lines: "x\fy" is told as 3 bytes with 1 whole
// slip in the first 2.
std::string LeftoverTold(const std::string& path, const std::string& bytes) {
  const size_t pages = FormFeeds(bytes);
  return "'" + path + "' (" + std::to_string(bytes.size()) + " bytes): " +
         (pages == 0 ? "nenhum bloqueto inteiro"
                     : std::to_string(pages) + " bloqueto(s) inteiro(s) nos primeiros " +
                           std::to_string(UpToTheLastFormFeed(bytes).size()) + " bytes");
}

std::vector<std::string> CompleteSlips(const std::string& bytes) {
  std::vector<std::string> slips;
  for (const SlipImpresso& slip : SepararSlips(bytes)) {
    // Incomplete slips are dropped without a word; a caller that must notice them compares the
    // result with FormFeeds().
    if (!slip.avanco_de_pagina || slip.linhas.size() != 25 || !slip.fim_de_linha_em_todas) {
      continue;
    }
    std::string text;
    for (const std::string& line : slip.linhas) text += line + "\n";
    slips.push_back(std::move(text));
  }
  return slips;
}

bool ShowsBill(const std::string& slip, const std::string& id) {
  const std::string document = "N" + id;
  // An occurrence followed by a letter or digit belongs to a longer number: for id 12, "N123" is
  // passed over and "N12 " accepted. The search goes on after a miss, since the right number may
  // stand further on.
  for (size_t at = slip.find(document); at != std::string::npos; at = slip.find(document, at + 1)) {
    const size_t after = at + document.size();
    if (after == slip.size() || !std::isalnum(static_cast<unsigned char>(slip[after]))) {
      return true;
    }
  }
  return false;
}

std::string MarkPromiseBroken(const std::vector<std::string>& jobs,
                              const std::vector<std::string>& marked) {
  std::vector<std::string> slips;
  for (size_t j = 0; j < jobs.size(); ++j) {
    const std::string& bytes = jobs[j];
    const size_t feeds = FormFeeds(bytes);
    const std::vector<std::string> whole = CompleteSlips(bytes);
    // A job without a slip is only the carriage return sent on opening.
    const bool ends_whole =
        feeds == 0 ? bytes.find_first_not_of('\r') == std::string::npos : bytes.back() == '\f';
    // A job with 2 form feeds, where one slip has 25 lines and the other 24, holds 1 whole slip
    // and is reported here. The first broken job ends the check, before any mark is looked at.
    if (!ends_whole || whole.size() != feeds) {
      return "job " + std::to_string(j + 1) + " of " + std::to_string(jobs.size()) + " holds " +
             std::to_string(whole.size()) + " whole slips in " + std::to_string(bytes.size()) +
             " bytes with " + std::to_string(feeds) + " form feeds" +
             (ends_whole ? "" : " and does not end with a whole slip");
    }
    slips.insert(slips.end(), whole.begin(), whole.end());
  }
  // The slips of all jobs are pooled, so a bill may be in any of them, and more than once.
  for (const std::string& id : marked) {
    const bool printed = std::any_of(slips.begin(), slips.end(),
                                     [&](const std::string& slip) { return ShowsBill(slip, id); });
    if (!printed) return "bill " + id + " is marked but no job handed in holds its slip";
  }
  return "";
}

}  // namespace banslip::testing
