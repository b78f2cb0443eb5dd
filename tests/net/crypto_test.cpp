/*
 * Checks the AES and MD5 helpers against fixed digests and ciphertexts. The two AES directions use
 * different formats: encryption pads with zeros and writes upper-case hex, while decryption reads
 * Base64 with PKCS#7 padding, so the output of one is not input for the other. The MD5 part hashes
 * strings, then a file in a temporary folder, then looks bundles up both in that folder and in a
 * version list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/VersionRecords.h"
#include "net/AESHelper.h"
#include "net/MD5Helper.h"
#include "tests/support/temp_folder.h"

namespace {

// Sixteen bytes, the AES-128 key size and also the block size, so it serves as key and IV alike.
const std::string kKey = "0123456789abcdef";

TEST(AESHelper, EncryptsWithZeroPaddingToUpperCaseHex) {
  struct Case {
    std::string text;
    std::string cipher;
  };
  // Standard AES-128-CBC, key = IV = kKey, zero padding.
  const std::vector<Case> cases = {
      {"0123456789abcdef", "0B9B15DA4B44A0F5151DCFC4C01F35D5"},
      {"hello", "CDE44E275B416520FBEFE6137D8E9047"},
      {"0123456789abcdefX", "0B9B15DA4B44A0F5151DCFC4C01F35D5F95C82E66F0DA9F93EAE8390C600AF7F"},
      {"", ""},
  };
  // Sixteen bytes of text give one block, 32 hex digits, with no padding block added; the
  // seventeenth byte opens a second block and the first stays the same. Empty text gives empty
  // output.
  for (const Case& c : cases) EXPECT_EQ(AESHelper::AESEncrypt(c.text, kKey, kKey), c.cipher) << c.text;
  // Zero padding cannot tell trailing zero bytes from padding.
  EXPECT_EQ(AESHelper::AESEncrypt(std::string("hello\0", 6), kKey, kKey), AESHelper::AESEncrypt("hello", kKey, kKey));
}

TEST(AESHelper, TheKeyIsCutOrExtendedAndTheIvMustBeSixteenBytes) {
  EXPECT_EQ(AESHelper::AESEncrypt("hello", kKey + "tail", kKey), AESHelper::AESEncrypt("hello", kKey, kKey));
  EXPECT_EQ(AESHelper::AESEncrypt("hello", "abc", kKey), AESHelper::AESEncrypt("hello", std::string("abc") + std::string(13, '\0'), kKey));
  // Five three-byte characters and one ASCII letter are 16 bytes of UTF-8; six are 18.
  const std::string sixteen = "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD" "a";
  const std::string eighteen = "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD";
  EXPECT_EQ(AESHelper::AESEncrypt("x", sixteen, sixteen).size(), 32u);
  // Length is counted in bytes: both strings have six characters, but this one has 18 bytes. As a
  // key it would be cut, as an IV it is refused.
  EXPECT_THROW(AESHelper::AESEncrypt("x", eighteen, eighteen), std::invalid_argument);
  EXPECT_THROW(AESHelper::AESEncrypt("x", kKey, "short"), std::invalid_argument);
}

TEST(AESHelper, DecryptReadsBase64WithPkcs7Padding) {
  // "hello" under AES-128-CBC, key = IV = kKey, PKCS#7, Base64.
  EXPECT_EQ(AESHelper::AESDecrypt("MOfLtxzZ0YgS4+5cPylFYw==", kKey, kKey), "hello");
  EXPECT_THROW(AESHelper::AESDecrypt("not base64!", kKey, kKey), std::invalid_argument);
  // Valid Base64 for one whole block of 16 bytes, so it gets past decoding and fails on the
  // padding after decryption.
  EXPECT_THROW(AESHelper::AESDecrypt("AAAAAAAAAAAAAAAAAAAAAA==", kKey, kKey), std::invalid_argument);
  EXPECT_THROW(AESHelper::AESDecrypt("MOfLtxzZ0YgS4+5cPylFYw==", kKey, "short"), std::invalid_argument);
}

TEST(MD5Helper, DigestsTextFilesAndBundles) {
  EXPECT_EQ(MD5Helper::StringMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Helper::StringMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5Helper::StringMD5("\xE4\xB8\xAD"), "aed1dfbc31703955e64806b799b67645");

  const auto dir = testsupport::MakeTestFolder("md5");
  testsupport::WriteFile(dir / "a.ab", std::string_view("abc"));
  EXPECT_EQ(MD5Helper::FileMD5((dir / "a.ab").string()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THROW(MD5Helper::FileMD5((dir / "missing").string()), std::runtime_error);

  VersionConfig list;
  list.FileInfoDict["b.ab"].MD5 = "listed";
  // a.ab is on disk but not listed, so its content is hashed; b.ab is only listed, so the listed
  // text comes back as it is. With neither source, or with a null list and no file, the answer is
  // empty.
  EXPECT_EQ(MD5Helper::GetBundleMD5(&list, "a.ab", dir.string()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5Helper::GetBundleMD5(&list, "b.ab", dir.string()), "listed");
  EXPECT_EQ(MD5Helper::GetBundleMD5(&list, "c.ab", dir.string()), "");
  EXPECT_EQ(MD5Helper::GetBundleMD5(nullptr, "b.ab", dir.string()), "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
