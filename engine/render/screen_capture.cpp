/*
 * Cuts a rectangle out of the current frame, turns it into an RGB texture and writes it as a PNG
 * with a time-based name. A deferred request waits in a process-wide queue until EndOfFrameStage
 * runs it through the same SaveRegion path as a direct call, then reports to its callback. The
 * queue shares its state object with the replaceable clock that supplies the time for file names.
 */
#include "engine/render/screen_capture.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/png.h"
#include "engine/render/raster.h"

namespace engine {

namespace {

struct Request {
  int x, y, width, height;
  std::filesystem::path folder;
  ScreenCapture::Done done;
};

struct CaptureState {
  std::vector<Request> pending;
  std::function<std::time_t()> clock;
};

CaptureState& C() {
  static CaptureState state;
  return state;
}

std::time_t Now() { return C().clock ? C().clock() : std::time(nullptr); }

}  // namespace

std::shared_ptr<Texture2D> ScreenCapture::ReadRegion(int x, int y, int width, int height) {
  const FrameBuffer& frame = Graphics::CurrentFrame();
  const int fw = frame.width();
  const int fh = frame.height();
  // In 64 bits: x + width must not wrap.
  if (x < 0 || y < 0 || width < 1 || height < 1 || static_cast<std::int64_t>(x) + width > fw ||
      static_cast<std::int64_t>(y) + height > fh) {
    Debug::LogError("ScreenCapture: region (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(width) +
                    ", " + std::to_string(height) + ") is not inside the " + std::to_string(fw) + " x " + std::to_string(fh) +
                    " frame");
    return nullptr;
  }
  auto image = Texture2D::Create(width, height, TextureFormat::RGB24);
  if (!image) return nullptr;
  std::uint8_t* out = image->data().data();
  for (int row = 0; row < height; ++row) {
    // The stride is the frame's width, not the region's. In a frame 800 wide, x 5, y 10 and row 2
    // start at 12 * 800 + 5 = 9605.
    const std::uint32_t* src = frame.color() + static_cast<std::size_t>(y + row) * static_cast<std::size_t>(frame.width()) + x;
    for (int col = 0; col < width; ++col) {
      // Red sits in the lowest byte: 0xFF332211 is written as 0x11, 0x22, 0x33, and the top byte
      // is dropped.
      const std::uint32_t v = src[col];
      *out++ = static_cast<std::uint8_t>(v);
      *out++ = static_cast<std::uint8_t>(v >> 8);
      *out++ = static_cast<std::uint8_t>(v >> 16);
    }
  }
  image->set_name("ScreenCapture");
  return image;
}

std::string ScreenCapture::TimeStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  std::string out(text);
  for (char& c : out)
    if (c == ':' || c == ' ' || c == '/') c = '-';
  return out;
}

std::string ScreenCapture::UniqueFileName(const std::filesystem::path& folder, std::time_t when) {
  const std::string stamp = TimeStamp(when);
  std::error_code ec;
  std::string name = stamp + ".png";
  if (!std::filesystem::exists(folder / name, ec)) return name;
  // Numbering starts at 2 because the plain name counts as the first capture, which makes 999
  // names per second of local time.
  for (int n = 2; n <= 999; ++n) {
    name = stamp + "-" + std::to_string(n) + ".png";
    if (!std::filesystem::exists(folder / name, ec)) return name;
  }
  Debug::LogError("ScreenCapture: " + folder.string() + " already holds 999 captures of " + stamp);
  return {};
}

std::filesystem::path ScreenCapture::SaveRegion(int x, int y, int width, int height, const std::filesystem::path& folder,
                                                std::shared_ptr<Texture2D>* image) {
  auto texture = ReadRegion(x, y, width, height);
  // Set before the checks below, so the caller gets null after a refused region but still gets the
  // texture when only the saving fails.
  if (image != nullptr) *image = texture;
  if (!texture) return {};
  std::error_code ec;
  // The result is judged by ec, because create_directories also returns false when the folder
  // already exists.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    Debug::LogError("ScreenCapture: cannot make the folder " + folder.string() + ": " + ec.message());
    return {};
  }
  const std::string name = UniqueFileName(folder, Now());
  if (name.empty()) return {};
  const std::filesystem::path path = folder / name;
  if (!png::WriteFile(path, *texture)) return {};
  return path;
}

void ScreenCapture::SaveRegionAtEndOfFrame(int x, int y, int width, int height, std::filesystem::path folder, Done done) {
  C().pending.push_back(Request{x, y, width, height, std::move(folder), std::move(done)});
}

void ScreenCapture::EndOfFrameStage() {
  std::vector<Request> requests;
  // Emptying the queue first lets a callback ask for another capture without disturbing this loop;
  // that request waits for the next stage.
  requests.swap(C().pending);
  for (Request& r : requests) {
    std::shared_ptr<Texture2D> image;
    const std::filesystem::path path = SaveRegion(r.x, r.y, r.width, r.height, r.folder, &image);
    if (!r.done) continue;
    // An exception derived from std::exception is logged here, so one failing callback does not
    // cost the remaining requests their turn.
    try {
      r.done(path, image);
    } catch (const std::exception& e) {
      Debug::LogException(std::string("ScreenCapture: ") + e.what());
    }
  }
}

void ScreenCapture::SetClock(std::function<std::time_t()> clock) { C().clock = std::move(clock); }

// Waiting requests are dropped without their callbacks being called.
void ScreenCapture::Reset() {
  C().pending.clear();
  C().clock = nullptr;
}

}  // namespace engine
