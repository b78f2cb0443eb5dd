#pragma once
// The screenshot behaviour on "GameLoader/Stage Camera": at the end of the frame in which it is
// asked, saves a region of the drawn frame as a PNG file in the camera folder, named after the
// local time ("yyyy-MM-dd-HH-mm-ss.png"; a capture in the same second gets "-2", "-3", ...).
//
// The camera folder is the device's "/storage/emulated/0/DCIM/Camera" on phones and
// "<persistent>/Screenshots" elsewhere; the player's --screenshots flag and the tests redirect it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {
class Camera;
class Texture2D;
}  // namespace engine

class ScreenShot : public engine::ScriptBehaviour {
public:
  ScreenShot() { messages_ = 0; }
  const char* TypeName() const override { return "ScreenShot"; }

  engine::Handle<engine::Camera> camera1;
  // The texture of the last capture (shown whole, pivot at the centre).
  std::shared_ptr<engine::Texture2D> sprites;
  // Where the last capture was written; empty when it failed.
  std::filesystem::path lastPath;

  // Starts the routine that captures the region (pixels, origin bottom left) at the end of this
  // frame. The region must lie inside the screen: otherwise an error line and false.
  bool Capture(int x, int y, int width, int height);

  static std::filesystem::path CameraFolder();
  // Redirects the camera folder (null brings back the default).
  static inline std::optional<std::filesystem::path> folderOverride;
  // The region check: inside the screen with a size of at least 1 (no overflow for any input).
  static bool RegionInsideScreen(int x, int y, int width, int height);

private:
  engine::Routine CaptureAtEndOfFrame(int x, int y, int width, int height);
};
