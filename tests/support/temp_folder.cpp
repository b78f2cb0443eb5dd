/*
 * Writes test files, creating their parent folders, and gives each test an emptied folder named
 * after the prefix, process id and test.
 */
#include "tests/support/temp_folder.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace testsupport {

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

fs::path MakeTestFolder(std::string_view prefix) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "_" + test->name() : "outside_a_test";
  // Parameterised test names contain slashes, which would nest folders: suite Sizes/Copy with test
  // Works/0 becomes Sizes_Copy_Works_0.
  std::replace(name.begin(), name.end(), '/', '_');
  fs::path root = fs::temp_directory_path() / (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + name);
  // A second call with the same prefix in one test empties the first folder.
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

}  // namespace testsupport
