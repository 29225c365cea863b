// Files that must not outlive an end of the program in the middle of their
// writing: the exit chain closes and deletes whatever is still registered.
#include <algorithm>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "platform/dos/RunTime.h"

namespace pc {

namespace {

std::vector<FileRec*>& Registered() {
  static std::vector<FileRec*> files;
  return files;
}

bool installed = false;
ExitProcedure savedExitProc = nullptr;

void EraseRegistered() {
  ExitProc = savedExitProc;
  installed = false;
  IoCheckingScope unchecked(false);
  for (FileRec* f : Registered()) {
    Close(*f);
    (void)IOResult();
    Erase(*f);
    (void)IOResult();
  }
  Registered().clear();
}

}  // namespace

void EraseAtExit(FileRec& f) {
  if (!installed) {
    // Installed once, so that it runs before the exit procedures of the
    // units that were there first (the driver, the screen).
    savedExitProc = ExitProc;
    ExitProc = EraseRegistered;
    installed = true;
  }
  Registered().push_back(&f);
}

void ForgetAtExit(FileRec& f) {
  auto& files = Registered();
  files.erase(std::remove(files.begin(), files.end(), &f), files.end());
}

void ResetEraseAtExit() {
  Registered().clear();
  installed = false;
  savedExitProc = nullptr;
}

}  // namespace pc
