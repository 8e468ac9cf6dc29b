// The bytes of the jobs the programs hand to a printer, looked at slip by
// slip: whole slips, leftovers of a stopped run, and the promise every mark
// makes (the bill's slip is in a job handed in).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace banslip::testing {

// The bytes of a job up to and with its last form feed: its whole pages.
std::string UpToTheLastFormFeed(const std::string& bytes);

size_t FormFeeds(const std::string& bytes);

// How the report of a leftover job file (or a journal) at `path` holding
// `bytes` names it and its whole slips, as every run after it must say.
std::string LeftoverTold(const std::string& path, const std::string& bytes);

// The complete slips in `bytes`, in order, each as its lines joined by LF. A
// slip is complete when it has its 25 lines, each ended, and its form feed.
std::vector<std::string> CompleteSlips(const std::string& bytes);

// True when `slip` shows the document number of the bill `id` made by Bill().
bool ShowsBill(const std::string& slip, const std::string& id);

// The promise of a mark, checked alike by every test that runs jobs: every
// job handed to the printer (`jobs`, the bytes of each) holds whole slips only
// and ends with the last one's form feed, and every bill in `marked` has its
// slip in one of them. What breaks the promise, or empty when it holds.
std::string MarkPromiseBroken(const std::vector<std::string>& jobs,
                              const std::vector<std::string>& marked);

}  // namespace banslip::testing
