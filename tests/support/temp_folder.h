#pragma once
// A fresh folder for each test, named after the process and the test so parallel runs and other
// build trees never share one; removed after the test. Plus the file writer the tests use.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// Writes bytes to path, making its folders.
void WriteFile(const fs::path& path, std::string_view bytes);
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes);

// "<temp>/<prefix>_<pid>_<suite>_<test>", made empty.
fs::path MakeTestFolder(std::string_view prefix);

class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override { root_ = MakeTestFolder("test"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_;
};

}  // namespace testsupport
