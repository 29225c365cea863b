#pragma once
// zuvuve-xfer run in a scratch folder of its own, with nobody on the line:
// for the tests of its refusals and failures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "PeerFiles.h"

namespace peerfiles {

class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    char dirTemplate[] = "/tmp/zuvuve-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
  }
  void TearDown() override { std::system(("rm -rf " + Quote(dir_)).c_str()); }
  // Runs zuvuve-xfer with args in the scratch folder; the exit status.
  int Run(const std::string& args) { return RunWith("", args); }
  // The same with environment assignments (shell words) before the command.
  int RunWith(const std::string& env, const std::string& args) {
    const std::string cmd = "cd " + Quote(dir_) + " && " + env + "timeout -k 5 60 " + ZUVUVE_XFER +
                            " " + args + " >out.log 2>err.log </dev/null";
    const int status = std::system(("bash -c " + Quote(cmd)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Err() { return ReadText(dir_ + "/err.log"); }
  std::string Out() { return ReadText(dir_ + "/out.log"); }
  bool Exists(const std::string& name) {
    struct stat st{};
    return stat((dir_ + "/" + name).c_str(), &st) == 0;
  }
  std::string dir_;
};

}  // namespace peerfiles
