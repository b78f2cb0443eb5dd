#pragma once
// A fresh set of host folders (data, packaged, persistent) under one test folder.

#include <gtest/gtest.h>

#include "host/PathHelper.h"
#include "tests/support/temp_folder.h"

namespace hosttest {

namespace fs = std::filesystem;
using testsupport::WriteFile;

class HostFoldersTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = testsupport::MakeTestFolder("host");
    fs::create_directories(root_ / "packaged");
    PathHelper::SetFolders((root_ / "data").string(), (root_ / "packaged").string(), (root_ / "persistent").string());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_;
};

}  // namespace hosttest
