// The update screen's text forms and reply test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hotupdate/Downloader.h"

namespace {

TEST(DownloaderText, SizeHasTwoDecimalsTiesToEvenAndNoTrailingZeros) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1KB"},
      {1536, "1.5KB"},
      {1048576, "1MB"},
      {1500000, "1.43MB"},
      {1024 * 1000, "1000KB"},
      {1024 * 1023 + 1013, "1023.99KB"},
      {1152, "1.12KB"},  // 1.125: the tie goes to the even digit
      {1408, "1.38KB"},  // 1.375
      {1048575, "1024KB"},  // 1023.999 KB rounds up past the unit's end and stays in KB
      {12636, "12.34KB"},
      {std::int64_t{5} << 40, "5TB"},
      {(std::int64_t{1} << 60) - 1, "1024PB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Downloader::Size(c.bytes), c.text) << c.bytes;
}

TEST(DownloaderText, SpeedIsTheMeanOfTheLastSampleAndThePreviousSpeedCutTowardZero) {
  EXPECT_EQ(Downloader::NextSpeed(3000, 1000, 500), 1250);
  EXPECT_EQ(Downloader::NextSpeed(3001, 1000, 0), 1000);
  EXPECT_EQ(Downloader::NextSpeed(0, 1001, 0), -500);  // a restarted run: negative, shown as its absolute value
}

TEST(DownloaderText, ReplyTestAndAddresses) {
  EXPECT_TRUE(Downloader::IsErrorReply(""));
  EXPECT_TRUE(Downloader::IsErrorReply("<html>500 Internal Server Error</html>"));
  EXPECT_FALSE(Downloader::IsErrorReply("<html>404</html>"));
  EXPECT_FALSE(Downloader::IsErrorReply("{\"data_dict\":\"500\"}"));
  EXPECT_EQ(Downloader::HttpAddress("127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(Downloader::HttpAddress("https://update.test"), "https://update.test");
}

}  // namespace
