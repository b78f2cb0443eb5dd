/*
 * Saves a region of the screen to an image file. Capture checks the region and starts a routine,
 * which waits for the end of the frame before it saves and then updates lastPath and sprites.
 */
#include "ui/ScreenShot.h"

#include <cstdint>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/screen_capture.h"
#include "engine/render/texture.h"
#include "host/Define.h"

std::filesystem::path ScreenShot::CameraFolder() {
  // The override wins on every platform, Android included.
  if (folderOverride) return *folderOverride;
  if (Define::IsAndroid) return "/storage/emulated/0/DCIM/Camera";
  return std::filesystem::path(engine::Application::persistentDataPath()) / "Screenshots";
}

bool ScreenShot::RegionInsideScreen(int x, int y, int width, int height) {
  const std::int64_t w = engine::Screen::width(), h = engine::Screen::height();
  // Summed in 64 bits: x 2147483647 plus width 1 would overflow an int.
  return x >= 0 && y >= 0 && width >= 1 && height >= 1 && std::int64_t{x} + width <= w && std::int64_t{y} + height <= h;
}

bool ScreenShot::Capture(int x, int y, int width, int height) {
  if (!RegionInsideScreen(x, y, width, height)) {
    engine::Debug::LogError("ScreenShot: region (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                            std::to_string(width) + ", " + std::to_string(height) + ") is not inside the " +
                            std::to_string(engine::Screen::width()) + " x " + std::to_string(engine::Screen::height()) +
                            " screen; nothing captured");
    return false;
  }
  // True means only that the routine started; the outcome shows in lastPath after the frame ends.
  return static_cast<bool>(StartCoroutine(CaptureAtEndOfFrame(x, y, width, height)));
}

engine::Routine ScreenShot::CaptureAtEndOfFrame(int x, int y, int width, int height) {
  co_await engine::WaitForEndOfFrame{};
  std::shared_ptr<engine::Texture2D> image;
  lastPath = engine::ScreenCapture::SaveRegion(x, y, width, height, CameraFolder(), &image);
  // A capture that yields no image keeps the previous texture, although lastPath has already been
  // replaced.
  if (image) sprites = image;
}
