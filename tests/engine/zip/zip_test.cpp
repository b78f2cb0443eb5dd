/*
 * Builds archives in memory or on disk, mostly with ZipWriter, and reads them back with ZipReader,
 * checking contents, listing order, error texts and memory limits. Entries are read by index,
 * which follows the order they were added in, so reordering the writes in a test changes what its
 * reads mean. Opening parses only the listing; a wrong password, damaged data or an exceeded limit
 * shows up when an entry is read. The limits come from engine settings that outlive a single test,
 * so the tests that override them also clear them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/settings.h"
#include "engine/zip/zip_reader.h"
#include "engine/zip/zip_writer.h"
#include "tests/support/zip_fixtures.h"

namespace ez = engine::zip;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests rely on this order: 0 is the directory, 1 main.lua, 2 the 5000 bytes, 3 the name with a
// backslash. Level 0 stores the data as it is, which lets a test find and damage it when there is
// no password.
Bytes MakeArchive(const std::string& password, int level) {
  auto writer = ez::ZipWriter::ToMemory(password, level);
  writer.AddDirectory("Luas");
  writer.AddFile("Luas/main.lua", std::string_view("print('main')"));
  writer.AddFile("Luas/data.bin", std::string(5000, 'x'));
  writer.AddFile("b\\win.txt", std::string_view("backslash"));
  return writer.Finish();
}

// Offset of the first occurrence of text in bytes (the stored data of an uncompressed entry).
std::size_t Find(const Bytes& bytes, std::string_view text) {
  // A miss gives npos, so callers assert on the result before using it as an index.
  auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

}  // namespace

TEST(ZipLayer, RoundTripListsEntriesInOrderAndReadsThem) {
  struct Case { std::string password; int level; };
  for (const Case& c : {Case{"", 6}, Case{"", 0}, Case{"pw-1", 9}, Case{"pw-1", 0}}) {
    SCOPED_TRACE(c.password + "/" + std::to_string(c.level));
    // The archive is a temporary here, so the reader has to own it. Tests that use OpenBytes keep
    // the bytes in a variable that outlives the reader.
    auto reader = ez::ZipReader::OpenOwnedBytes(MakeArchive(c.password, c.level), c.password);
    const auto& entries = reader.Entries();
    ASSERT_EQ(entries.size(), 4u);
    // The directory was added as "Luas"; the trailing slash is what marks it as a directory in the
    // listing.
    EXPECT_EQ(entries[0].name, "Luas/");
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "Luas/main.lua");
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].encrypted, !c.password.empty());
    EXPECT_EQ(entries[2].size, 5000u);
    // The backslash is kept as written and not turned into a path separator.
    EXPECT_EQ(entries[3].name, "b\\win.txt");
    EXPECT_EQ(reader.ReadString(1), "print('main')");
    // A buffer smaller than the entry still yields the whole of it.
    EXPECT_EQ(reader.ReadString(2, 7), std::string(5000, 'x'));
    EXPECT_EQ(reader.ReadString(0), "");
  }
}

TEST(ZipLayer, OpenFileAndStreamReadTheSameArchive) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("zip_layer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "a.zip").string();
  {
    // The inner scope destroys the writer before the file is opened for reading. Finish returns no
    // bytes here because they went to the file.
    auto writer = ez::ZipWriter::ToFile(path, "secret");
    writer.AddFile("x.txt", std::string_view("file data"));
    EXPECT_TRUE(writer.Finish().empty());
  }
  auto fromFile = ez::ZipReader::OpenFile(path, "secret");
  EXPECT_EQ(fromFile.ReadString(0), "file data");
  // The reader takes ownership of the stream. Binary mode matters because newline translation
  // would shift the archive's offsets.
  auto fromStream = ez::ZipReader::OpenStream(std::make_unique<std::ifstream>(path, std::ios::binary), "secret");
  ASSERT_EQ(fromStream.Entries().size(), 1u);
  EXPECT_EQ(fromStream.ReadString(0), "file data");
  fs::remove_all(dir);
}

TEST(ZipLayer, EmptyArchiveIsStillAnArchive) {
  Bytes bytes = ez::ZipWriter::ToMemory().Finish();
  // 22 bytes is the size of a zip end record without a comment, the one part an archive without
  // entries needs.
  EXPECT_EQ(bytes.size(), 22u);
  auto reader = ez::ZipReader::OpenBytes(bytes);
  EXPECT_TRUE(reader.Entries().empty());
}

TEST(ZipLayer, BadInputThrowsWithTheLibraryText) {
  Bytes good = MakeArchive("", 6);
  // The end record sits at the tail of a zip, so cutting the file in half removes it and the rest
  // is no longer recognised.
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes garbage(300, 0x41);
  struct Case { const char* what; Bytes bytes; const char* text; };
  for (const Case& c : {Case{"empty", {}, "Not a zip archive"}, Case{"truncated", truncated, "Not a zip archive"},
                        Case{"garbage", garbage, "Not a zip archive"}}) {
    SCOPED_TRACE(c.what);
    try {
      ez::ZipReader::OpenBytes(c.bytes);
      // FAIL leaves the whole test, so the cases after a missing error are not run.
      FAIL() << "no error";
    } catch (const ez::ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ez::ZipReader::OpenFile("/nonexistent/dir/none.zip"), ez::ZipError);
  EXPECT_THROW(ez::ZipReader::OpenStream(std::make_unique<std::istringstream>("")), ez::ZipError);
  // A stream that is not an archive: the source owning the stream is released with the failure.
  EXPECT_THROW(ez::ZipReader::OpenStream(std::make_unique<std::istringstream>(std::string(garbage.begin(), garbage.end()))),
               ez::ZipError);
}

TEST(ZipLayer, WrongOrMissingPasswordIsAnError) {
  Bytes bytes = MakeArchive("right", 6);
  for (std::string password : {"wrong", ""}) {
    SCOPED_TRACE(password);
    // Opening succeeds with a wrong or empty password, since the listing is not encrypted; the
    // error is expected from the read below.
    auto reader = ez::ZipReader::OpenBytes(bytes, password);
    ASSERT_EQ(reader.Entries().size(), 4u);  // names are readable without the password
    // The classic scheme's check byte lets 1 in 256 wrong passwords through; the CRC then catches it.
    EXPECT_THROW(reader.ReadAll(1), ez::ZipError);
  }
}

TEST(ZipLayer, CrcMismatchIsAnErrorForPlainAndEncryptedEntries) {
  {
    Bytes bytes = MakeArchive("", 0);
    std::size_t at = Find(bytes, "print('main')");
    ASSERT_NE(at, std::string::npos);
    // Turns the "i" of "print" into "I". The length stays the same, so only the checksum can tell.
    bytes[at + 2] ^= 0x20;
    auto reader = ez::ZipReader::OpenBytes(bytes);
    try {
      reader.ReadAll(1);
      FAIL() << "no error";
    } catch (const ez::ZipError& e) {
      EXPECT_NE(std::string(e.what()).find("CRC error"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Luas/main.lua"), std::string::npos) << e.what();
    }
    EXPECT_EQ(reader.ReadString(2), std::string(5000, 'x'));  // the other entries still read
  }
  {
    // Damage the tail of an encrypted stored entry: the header check passes, the CRC does not.
    auto writer = ez::ZipWriter::ToMemory("pw", 0);
    // With 64 bytes of data at offsets 47 to 110, the damaged byte 87 lies well inside them. The
    // encryption header at 35 to 46 is untouched, so the password check still succeeds.
    writer.AddFile("a.txt", std::string(64, 'a'));
    Bytes bytes = writer.Finish();
    // Local header (30) + name (5) + encryption header (12): the data starts at 47.
    bytes[47 + 40] ^= 0x01;
    auto reader = ez::ZipReader::OpenBytes(bytes, "pw");
    EXPECT_THROW(reader.ReadAll(0), ez::ZipError);
  }
}

// One reader reads many entries through the same buffers: sizes going up and down, every
// entry again, and a damaged entry between good ones, never shows bytes of another entry.
TEST(ZipLayer, EntriesReadOneAfterAnotherThroughReusedBuffersStayApart) {
  // The lengths are 9000, 1, 303, 20000 and 0, so a buffer left over from a long entry would show
  // up in a short or empty one.
  const std::vector<std::string> texts = {std::string(9000, 'a'), "b", std::string(300, 'c') + "end",
                                          std::string(20000, 'd'), ""};
  for (const std::string& password : {std::string(), std::string("pw-2")}) {
    for (int level : {0, 6}) {
      SCOPED_TRACE(password + "/" + std::to_string(level));
      auto writer = ez::ZipWriter::ToMemory(password, level);
      for (std::size_t i = 0; i < texts.size(); ++i) writer.AddFile("t" + std::to_string(i), texts[i]);
      writer.AddFile("damaged", std::string_view("damaged-entry-text"));
      Bytes bytes = writer.Finish();
      // The text can be found in the archive only when it is neither compressed nor encrypted, so
      // just this combination gets a damaged entry.
      if (password.empty() && level == 0) {
        const std::size_t at = Find(bytes, "damaged-entry-text");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 3] ^= 0x20;
      }
      auto reader = ez::ZipReader::OpenBytes(bytes, password);
      Bytes out;
      for (int pass = 0; pass < 2; ++pass) {
        // Reads 20000, 1, 9000, 0 and 303 bytes in turn, so the shared output has to shrink and
        // grow. The second pass begins right after the failed read when there is a damaged entry.
        for (std::size_t i : {3u, 1u, 0u, 4u, 2u}) {
          reader.ReadAll(i, out);
          EXPECT_EQ(std::string(out.begin(), out.end()), texts[i]) << "entry " << i;
        }
        if (password.empty() && level == 0) {
          // Index 5 is the damaged entry, added after the five texts.
          EXPECT_THROW(reader.ReadAll(5, out), ez::ZipError);
        }
      }
      // A one-byte entry must replace whatever the last read, failed or not, left in the output.
      reader.ReadAll(1, out);
      EXPECT_EQ(std::string(out.begin(), out.end()), "b");
    }
  }
}

TEST(ZipLayer, WriterRefusesDuplicateNamesAndUseAfterFinish) {
  auto writer = ez::ZipWriter::ToMemory();
  writer.AddFile("a", std::string_view("1"));
  // The refused duplicate leaves the writer usable, as the Finish below still succeeds.
  EXPECT_THROW(writer.AddFile("a", std::string_view("2")), ez::ZipError);
  writer.Finish();
  EXPECT_THROW(writer.AddFile("b", std::string_view("3")), ez::ZipError);
  EXPECT_THROW(writer.Finish(), ez::ZipError);
}

TEST(ZipLayer, FixedDatesMakeIdenticalArchives) {
  auto build = [] {
    auto writer = ez::ZipWriter::ToMemory("pw", 6);
    // The time is passed in explicitly, so nothing in the entry's date depends on when the test
    // runs. This encrypted archive is only read back, not compared.
    writer.AddDirectory("d", 315532800);
    writer.AddFile("d/a", std::string_view("same"), 315532800);
    return writer.Finish();
  };
  // Classic encryption salts each entry, so equal content is only comparable without a password.
  auto plain = [] {
    auto writer = ez::ZipWriter::ToMemory("", 6);
    writer.AddFile("d/a", std::string_view("same"), 315532800);
    return writer.Finish();
  };
  EXPECT_EQ(plain(), plain());
  auto reader = ez::ZipReader::OpenOwnedBytes(build(), "pw");
  EXPECT_EQ(reader.ReadString(1), "same");
}

TEST(ZipLayer, EncryptionOtherThanTheClassicOneIsRefusedBeforeOpening) {
  Bytes bytes = testsupport::AesArchive("strong.txt", "sealed with AES", "pw");
  // The right, the empty and a wrong password must all give the same message, which shows that the
  // refusal depends on the method and not on the password.
  for (std::string password : {"pw", "", "wrong"}) {
    SCOPED_TRACE(password);
    auto reader = ez::ZipReader::OpenBytes(bytes, password);
    ASSERT_EQ(reader.Entries().size(), 1u);
    EXPECT_TRUE(reader.Entries()[0].encrypted);
    try {
      reader.ReadAll(0);
      FAIL() << "no error";
    } catch (const ez::ZipError& e) {
      EXPECT_NE(std::string(e.what()).find("entry \"strong.txt\": Encryption method not supported"), std::string::npos)
          << e.what();
    }
  }
  // Classic encryption still reads.
  auto writer = ez::ZipWriter::ToMemory("pw", 6);
  writer.AddFile("classic.txt", std::string_view("classic"));
  Bytes classic = writer.Finish();
  EXPECT_EQ(ez::ZipReader::OpenBytes(classic, "pw").ReadString(0), "classic");
}

class ZipLimits : public ::testing::Test {
protected:
  // Runs even when a test stops at a failed assertion, so small limits cannot leak into later
  // tests.
  void TearDown() override {
    engine::Settings::ClearOverride("GAME_ZIP_ENTRY_LIMIT");
    engine::Settings::ClearOverride("GAME_ZIP_ARCHIVE_LIMIT");
  }
};

TEST_F(ZipLimits, ReadingIntoMemoryIsCappedPerEntryAndPerArchive) {
  engine::Settings::Override("GAME_ZIP_ENTRY_LIMIT", "4096");
  engine::Settings::Override("GAME_ZIP_ARCHIVE_LIMIT", "6000");
  auto writer = ez::ZipWriter::ToMemory("", 9);
  // The entry limit is inclusive: 4096 bytes fit and 4097 do not. Zeros compress to very little,
  // so it is the expanded size that is being limited.
  writer.AddFile("fits.bin", std::string(4096, '\0'));
  writer.AddFile("big.bin", std::string(4097, '\0'));
  writer.AddFile("second.bin", std::string(3000, '\0'));
  Bytes bytes = writer.Finish();
  auto reader = ez::ZipReader::OpenBytes(bytes);
  // This read is part of the setup for the cases below, as it uses up 4096 of the archive's 6000
  // bytes.
  EXPECT_EQ(reader.ReadAll(0).size(), 4096u);
  struct Case {
    std::uint64_t index;
    const char* line;
  };
  // The second entry is below the entry limit on its own, but 4096 + 3000 = 7096 exceeds the
  // archive limit. The order of the reads therefore decides which message appears.
  const Case cases[] = {
      {1, "entry \"big.bin\": expands to more than 4096 bytes in memory (GAME_ZIP_ENTRY_LIMIT)"},
      // 4096 bytes were read already: 3000 more pass the archive's 6000.
      {2, "entry \"second.bin\": the archive's entries expand to more than 6000 bytes in memory (GAME_ZIP_ARCHIVE_LIMIT)"},
  };
  for (const Case& c : cases) {
    try {
      reader.ReadAll(c.index);
      // Unlike FAIL, this records the failure and goes on to the next case.
      ADD_FAILURE() << "no error for " << c.line;
    } catch (const ez::ZipError& e) {
      EXPECT_EQ(std::string(e.what()), c.line);
    }
  }
  // Streaming is not capped: the same entry reads through Open.
  auto stream = reader.Open(1);
  std::vector<char> buffer(1000);
  std::size_t total = 0;
  while (std::size_t n = stream.Read(buffer.data(), buffer.size())) total += n;
  EXPECT_EQ(total, 4097u);
  // A fresh reader starts a new archive count.
  EXPECT_EQ(ez::ZipReader::OpenBytes(bytes).ReadAll(2).size(), 3000u);
}

TEST(ZipSettings, LimitsAreSettingsWithGenerousDefaults) {
  // The shifts give 64 MiB and 256 MiB, that is 67108864 and 268435456 bytes.
  EXPECT_EQ(engine::Settings::ZipEntryLimit(), 64u << 20);
  EXPECT_EQ(engine::Settings::ZipArchiveLimit(), 256u << 20);
  // A value that does not parse falls back to the default, rather than to zero or to no limit.
  engine::Settings::Override("GAME_ZIP_ENTRY_LIMIT", "not a number");
  EXPECT_EQ(engine::Settings::ZipEntryLimit(), 64u << 20);
  // This test has no fixture to clean up after it, so it clears the override itself.
  engine::Settings::ClearOverride("GAME_ZIP_ENTRY_LIMIT");
}

// Info-ZIP streams its entries (data descriptor): the password check byte is then the high byte
// of the entry's time, not of its CRC. Whole, streamed and with a wrong password.
TEST(ZipLayer, ReadsArchivesMadeByInfoZip) {
  if (std::system("command -v zip > /dev/null 2>&1") != 0) GTEST_SKIP() << "no zip";
  fs::path dir = fs::temp_directory_path() / ("zip_infozip_" + std::to_string(::getpid()));
  fs::create_directories(dir / "d");
  const std::string text(70000, 'q');
  // Each temporary stream is closed at the end of its statement, so the files are complete on disk
  // before zip runs.
  std::ofstream(dir / "d" / "a.lua", std::ios::binary) << text;
  std::ofstream(dir / "d" / "b.txt", std::ios::binary) << "short";
  // The first zip run reads standard input and names that entry "-"; the second adds the directory
  // d to the same archive. Joining them with && makes a failure of either one fail the assertion.
  ASSERT_EQ(std::system(("cd '" + dir.string() + "' && printf 'short' | zip -q -P pw out.zip - && zip -q -r -P pw out.zip d").c_str()), 0);
  auto reader = ez::ZipReader::OpenFile((dir / "out.zip").string(), "pw");
  std::string got;
  // Entries are matched by name because their order is up to the zip tool.
  for (const auto& e : reader.Entries()) {
    if (e.name == "d/a.lua") {
      EXPECT_EQ(reader.ReadString(e.index), text);
      auto stream = reader.Open(e.index);
      // 999 does not divide 70000, so the last piece is shorter than the buffer (70 bytes if the
      // others are full) and must be appended by its real length.
      std::vector<char> buffer(999);
      while (std::size_t n = stream.Read(buffer.data(), buffer.size())) got.append(buffer.data(), n);
    }
    if (e.name == "-") {
      EXPECT_EQ(reader.ReadString(e.index), "short");  // piped: a data descriptor
    }
  }
  // Checked outside the loop, so it also fails when d/a.lua is missing from the listing and
  // nothing was streamed.
  EXPECT_EQ(got, text);
  auto wrong = ez::ZipReader::OpenFile((dir / "out.zip").string(), "not-pw");
  for (const auto& e : wrong.Entries()) {
    // Directories hold no data that a wrong password could spoil, so only files are expected to
    // throw.
    if (!e.isDirectory) {
      EXPECT_THROW(wrong.ReadAll(e.index), ez::ZipError) << e.name;
    }
  }
  fs::remove_all(dir);
}
