#pragma once
// The scratch directory of a batch receiver's fuzz target (Ymodem, Zmodem)
// and the checks on what a batch left in it.
//
// The target's process works in PARENT/work, PARENT made once under
// /dev/shm where there is one (the files are real all the same) and removed
// at the process's end. Before each input a few files are put there as
// existing ones; the report hook keeps the files reported received. After
// the batch CheckBatchFiles fails the input unless
// - PARENT holds nothing but work (no file created outside it), and work
//   holds plain files only;
// - the files there are exactly those that existed before, unchanged, and
//   those the batch reports as received, each of the size reported.
// EmptyScratch then leaves work empty for the next input.
//
// Both directories are opened once and read again from their start after
// every input (an opendir takes a fresh 32 KB buffer from the allocator).
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "transfer/Ymodem.h"

namespace fuzzsupport {

using Entries = std::map<std::string, struct stat>;

// Makes the scratch directory, named after tag, and enters it.
void MakeBatchScratch(const char* tag);

// Puts the existing files that choice's bits name in the scratch directory
// and forgets the reports of the last input; returns the names put there.
std::map<std::string, bool> PlaceExistingFiles(uint8_t choice);

// A report hook (or its part): keeps the file when it came whole, drops it
// when it failed.
void RecordBatchReport(uint16_t port, const YmFileReport& r);

// The receiver a target fuzzes.
struct BatchReceiver {
  bool (*SetReportHook)(uint16_t port, YmReportHook hook);
  bool (*ReceiveFiles)(uint16_t port);
};

// One batch on a fresh machine with replies on the line: hook installed for
// it, the user giving up on the last wait (a batch is any number of files,
// each bounded by its input). Returns the receiver's answer.
bool RunBatch(std::span<const uint8_t> replies, const BatchReceiver& receiver, YmReportHook hook);

// The checks above; returns what the scratch directory holds.
Entries CheckBatchFiles(const std::map<std::string, bool>& before);

// Deletes what after lists and gives back the reports: libFuzzer runs an
// input that leaves more blocks allocated than it freed a second time,
// looking for a leak.
void EmptyScratch(const Entries& after);

}  // namespace fuzzsupport
