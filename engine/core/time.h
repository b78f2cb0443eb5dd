#pragma once
// Game time (scaled by timeScale) and unscaled real time, advanced by the frame driver.

#include <functional>
#include <string>

namespace engine {

class Time {
public:
  // Scaled seconds of the current frame; inside FixedUpdate and the fixed stages it reads
  // fixedDeltaTime.
  static float deltaTime();
  static float unscaledDeltaTime();
  // Length of one fixed step in scaled seconds (default 0.02).
  static float fixedDeltaTime();
  static void set_fixedDeltaTime(float seconds);  // values <= 0 are refused with an error line
  static float timeScale();
  static void set_timeScale(float scale);          // negative values are refused with an error line
  // Scaled seconds since start at the beginning of this frame (inside the fixed stages: fixedTime).
  static float time();
  static double timeAsDouble();
  static float fixedTime();
  static double fixedTimeAsDouble();
  static float unscaledTime();
  // Real seconds since start-up, from the real-time clock (injectable).
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  // Frames started so far (1 during the first frame).
  static int frameCount();
  static bool inFixedTimeStep();

  // Replaces the real-time clock: a function giving seconds since start-up. Empty restores the
  // process clock. Tests pass a fake.
  static void SetRealtimeClock(std::function<double()> clock);

  // Frame driver internals.
  static void BeginFrame(float unscaledDelta);
  static void BeginFixedStep();
  static void EndFixedStep();
  static void Reset();
};

// Application-wide settings and state the Parts read or set.
class Application {
public:
  // Frames per second the player aims for; -1 means the platform default. A plain setting.
  static int targetFrameRate();
  static void set_targetFrameRate(int fps);

  // Folder of the packaged read-only files ("streaming assets"), the persistent writable folder
  // and the application's data folder. Set by the player's command line and by tests.
  static const std::string& streamingAssetsPath();
  static void set_streamingAssetsPath(std::string path);
  static const std::string& persistentDataPath();
  static void set_persistentDataPath(std::string path);
  static const std::string& dataPath();
  static void set_dataPath(std::string path);

  static bool isFocused();
  static bool isPaused();
  // Asks the player to stop after this frame; the player then runs the shutdown.
  static void Quit();
  static bool quitRequested();
  // Records the address (there is no browser); tests read it back.
  static void OpenURL(const std::string& url);
  static const std::string& lastOpenedURL();

  // Frame driver internals.
  static void SetFocusState(bool focused);
  static void SetPauseState(bool paused);
  static void Reset();
};

// Rendering-queue settings the host sets before the first frame. Plain settings.
class QualitySettings {
public:
  static int maxQueuedFrames();  // default 2
  static void set_maxQueuedFrames(int frames);
  static int vSyncCount();       // default 0
  static void set_vSyncCount(int count);
  static void Reset();
};

}  // namespace engine
