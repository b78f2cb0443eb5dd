#pragma once
// Screenshots: a region of the drawn frame read into a 24-bit RGB texture (one level), and saved
// as a PNG file under a name made from the local time that never replaces an earlier capture.

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/render/texture.h"

namespace engine {

class ScreenCapture {
public:
  // The region (pixels, origin bottom left) of the current frame, drawn first when it was not
  // yet drawn in this frame (a screen too large to draw is a 0 x 0 frame). A region with a negative corner, a size below 1 or a part outside
  // the frame is refused with the error line
  //   "ScreenCapture: region (x, y, width, height) is not inside the W x H frame"
  // and null.
  static std::shared_ptr<Texture2D> ReadRegion(int x, int y, int width, int height);

  // The local time as "yyyy/MM/dd HH:mm:ss" with ':', ' ' and '/' made '-':
  // "2026-12-27-19-54-20".
  static std::string TimeStamp(std::time_t when);
  // TimeStamp(when) + ".png" when no such file is in folder, else the first free of
  // TimeStamp(when) + "-2.png", "-3.png", ... (up to "-999"; past that, empty with an error line).
  static std::string UniqueFileName(const std::filesystem::path& folder, std::time_t when);

  // ReadRegion, then the folder made when missing and the PNG written there under
  // UniqueFileName of the clock's time. The file's path, or empty when refused or not written
  // (error line). `image`, when given, receives the texture read.
  static std::filesystem::path SaveRegion(int x, int y, int width, int height, const std::filesystem::path& folder,
                                          std::shared_ptr<Texture2D>* image = nullptr);

  // SaveRegion at the end of the current frame (after the routines waiting for it), or of the
  // next frame when asked outside one; `done` gets the path (empty on failure) and the texture.
  using Done = std::function<void(const std::filesystem::path& path, const std::shared_ptr<Texture2D>& image)>;
  static void SaveRegionAtEndOfFrame(int x, int y, int width, int height, std::filesystem::path folder, Done done = nullptr);

  // The clock the file names use (tests pin it); null brings back the system's.
  static void SetClock(std::function<std::time_t()> clock);

  // Engine internal: the end-of-frame stage and the module's reset.
  static void EndOfFrameStage();
  static void Reset();
};

}  // namespace engine
