// The player: boots a packaged data folder, loads the start scene and runs frames.
//
//   game [--help] [--data DIR] [--persistent DIR] [--scene NAME] [--no-update] [--fast] [--frames N]
//        [--seconds S] [--screenshot N] [--screenshots DIR]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "host/GameRoot.h"
#include "host/GlobalConfigComponent.h"
#include "host/PathHelper.h"
#include "ui/ScreenShot.h"
#include "ui/UIManager.h"

#ifndef GAME_DEFAULT_DATA_DIR
#define GAME_DEFAULT_DATA_DIR "demo/data"
#endif

namespace {

// The optionals keep "not given" apart from zero: --frames 0 ends the run before its first frame,
// while leaving the option out sets no frame limit.
struct Options {
  bool help = false;
  std::string data = GAME_DEFAULT_DATA_DIR;
  std::string persistent;
  std::string scene;  // empty: the update scene, or "Init" when the run skips the update
  bool noUpdate = false;
  bool fast = false;
  std::optional<long> frames;
  std::optional<double> seconds;
  std::optional<long> screenshot;
  std::string screenshots;
};

void Usage(std::ostream& out) {
  out << "usage: game [--help] [--data DIR] [--persistent DIR] [--scene NAME] [--no-update] [--fast] [--frames N]\n"
         "            [--seconds S] [--screenshot N] [--screenshots DIR]\n"
         "\n"
         "Boots a packaged data folder, loads the start scene and runs frames until the game quits.\n"
         "\n"
         "  --help            print this help and exit\n"
         "  --data DIR        the packaged data folder (default: " GAME_DEFAULT_DATA_DIR ")\n"
         "  --persistent DIR  the folder for saves and downloads (default: \"persistent\" beside the\n"
         "                    data folder); created when missing\n"
         "  --scene NAME      the scene to load first (default: the update screen \"Update\", or \"Init\"\n"
         "                    when the boot record names no update server or with --no-update)\n"
         "  --no-update       skip the start-up update and enter \"Init\" directly\n"
         "  --fast            run frames back to back with a fixed 1/60 s step instead of in real time\n"
         "  --frames N        stop after N frames (a whole number, 0 or more)\n"
         "  --seconds S       stop once S seconds of game time have passed (a finite number, 0 or more)\n"
         "  --screenshot N    save the whole screen as a PNG file at the end of frame N (1 or more)\n"
         "  --screenshots DIR the folder screenshots go to (default: \"Screenshots\" in the persistent folder)\n";
}

// Any refused argument gives an empty result, which main answers with the usage text and exit code
// 2. Parsing goes on after --help, so "--help --bogus" is an error too, and a repeated option
// keeps its last value.
std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances the loop's own index, so the value is not read again as an option. It takes
    // whatever text follows: "--data --fast" names a folder "--fast".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    try {
      if (a == "--help") {
        o.help = true;
      } else if (a == "--no-update") {
        o.noUpdate = true;
      } else if (a == "--fast") {
        o.fast = true;
      } else if (a == "--data" || a == "--persistent" || a == "--scene" || a == "--frames" || a == "--seconds" ||
                 a == "--screenshot" || a == "--screenshots") {
        std::optional<std::string> v = value();
        if (!v) return std::nullopt;
        if (a == "--data") o.data = *v;
        if (a == "--persistent") o.persistent = *v;
        if (a == "--scene") o.scene = *v;
        if (a == "--screenshots") o.screenshots = *v;
        // The whole text must be the number: "5x" or "nan" is refused, not read as 5 or run forever.
        std::size_t used = 0;
        // std::stol throws for text without a leading number and for one too large for long; the
        // catch below turns both into a refusal. For "5x" it returns 5 with used = 1, which the
        // length test against 2 rejects.
        if (a == "--frames") o.frames = std::stol(*v, &used);
        if (a == "--screenshot") o.screenshot = std::stol(*v, &used);
        if (a == "--seconds") o.seconds = std::stod(*v, &used);
        if ((a == "--frames" || a == "--seconds" || a == "--screenshot") && used != v->size()) return std::nullopt;
        // std::stod reads "inf" and "nan" to their end, so the length test lets them through.
        // Comparisons with nan are false, so neither the range test below nor the time stop in
        // main would act on it.
        if (a == "--seconds" && !std::isfinite(*o.seconds)) return std::nullopt;
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if ((o.frames && *o.frames < 0) || (o.seconds && *o.seconds < 0) || (o.screenshot && *o.screenshot < 1)) return std::nullopt;
  return o;
}

// Installed by main as the log sink. Entries of type Log are printed without their stack trace;
// other types show it when there is one.
void PrintEntry(const engine::LogEntry& e) {
  std::fprintf(stderr, "[%s] %s\n", engine::LogTypeName(e.type), e.message.c_str());
  if (!e.stackTrace.empty() && e.type != engine::LogType::Log) std::fprintf(stderr, "%s\n", e.stackTrace.c_str());
}

// The update screen, unless the run skips it or the boot record names no update server.
std::string StartScene(bool noUpdate) {
  if (noUpdate) return "Init";
  try {
    // An exception while reading the boot record counts like an empty address: it is reported, and
    // the run still starts, at "Init".
    if (GlobalConfigComponent::Instance()->GlobalProto().UpdateConfigAddress.empty()) return "Init";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "game: %s; starting without the update\n", e.what());
    return "Init";
  }
  return "Update";
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = Parse(argc, argv);
  if (!parsed) {
    Usage(std::cerr);
    return 2;
  }
  if (parsed->help) {
    Usage(std::cout);
    return 0;
  }
  Options o = *parsed;
  // Set ahead of the start-up calls, so that their log entries already reach stderr.
  engine::Debug::SetSink(PrintEntry);

  std::error_code ec;
  const std::filesystem::path data = std::filesystem::absolute(o.data, ec);
  if (ec || !std::filesystem::is_directory(data)) {
    std::cerr << "game: no data folder at " << o.data << "\n";
    return 1;
  }
  // The data path is absolute by now, so its parent is a real folder even for a bare relative
  // name: "data" run from /work gives /work/persistent, where the relative path would have had an
  // empty parent.
  std::filesystem::path persistent =
      o.persistent.empty() ? data.parent_path() / "persistent" : std::filesystem::absolute(o.persistent, ec);
  std::filesystem::create_directories(persistent, ec);
  PathHelper::SetFolders(data.string(), data.string(), persistent.string());
  if (!o.screenshots.empty()) ScreenShot::folderOverride = std::filesystem::absolute(o.screenshots, ec);

  GameRoot::Start();
  // A scene named on the command line wins outright; StartScene is then not called, and
  // --no-update has no effect.
  if (o.scene.empty()) o.scene = StartScene(o.noUpdate);
  if (engine::SceneManager::LoadScene(o.scene) == nullptr) return 1;

  using Clock = std::chrono::steady_clock;
  const float fixedDelta = 1.0f / 60.0f;
  long frame = 0;
  // The time at which the current real-time frame should end. A steady clock keeps the pacing
  // unaffected by changes to the system time.
  auto next = Clock::now();
  // The limits are tested between frames, so a started frame is finished and --seconds can overrun
  // by part of a frame.
  while (!engine::Application::quitRequested()) {
    if (o.frames && frame >= *o.frames) break;
    if (o.seconds && engine::Time::timeAsDouble() >= *o.seconds) break;
    // Asked before the frame: saved at its end.
    if (o.screenshot && frame + 1 == *o.screenshot) {
      UIManager& ui = *UIManager::GetInstance();
      ui.CameraScreenShot(0, 0, ui.ScreenWidth(), ui.ScreenHeight());
    }
    if (o.fast) {
      engine::FrameDriver::Step(fixedDelta);
    } else {
      engine::FrameDriver::StepRealtime();
      // Read again after each frame, so a changed target rate applies at once. With zero or less,
      // this loop adds no wait.
      const int fps = engine::Application::targetFrameRate();
      if (fps > 0) {
        // The deadline moves by one period from the previous deadline, not from now, so small
        // delays are made up. At 50 fps the period is 20 ms: after a 30 ms frame there is no
        // sleep, and a following 10 ms frame ends on the 40 ms mark.
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        std::this_thread::sleep_until(next);
        // Without this reset, a 2 s stall at 50 fps would be followed by about 100 frames' worth
        // of missed deadlines run without sleeping.
        if (Clock::now() - next > std::chrono::milliseconds(250)) next = Clock::now();  // fell behind
      }
    }
    ++frame;
  }
  std::string shot;
  // The path is copied out before Shutdown, while the camera can still be looked up. A missing
  // camera, a missing component and an empty path all report "not written", and the exit code
  // stays 0.
  if (o.screenshot)
    if (engine::GameObject* cam = engine::GameObject::Find("GameLoader/Stage Camera"))
      if (auto* s = cam->GetComponent<ScreenShot>()) shot = s->lastPath.string();
  if (o.screenshot) std::fprintf(stderr, "game: screenshot %s\n", shot.empty() ? "not written" : shot.c_str());
  GameRoot::Shutdown();
  std::fprintf(stderr, "game: %ld frames, %.2f s of game time\n", frame, engine::Time::timeAsDouble());
  return 0;
}
