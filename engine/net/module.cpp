/*
 * Pumps the module's two clients in the Network frame stage, HTTP before WebSockets, and resets or
 * shuts them down in the opposite order.
 */
#include "engine/net/module.h"

#include "engine/core/frame_driver.h"
#include "engine/net/http.h"
#include "engine/net/websocket.h"

namespace engine {

const EngineModule& NetModule() {
  static const EngineModule module{
      "net",
      [] {
        // Without this guard a repeated call would add a second pump stage.
        static bool done = false;
        if (done) return;
        done = true;
        FrameDriver::AddStage(FrameStage::Network, [] {
          net::Http::Pump();
          net::WebSocket::Pump();
        });
      },
      [] {
        net::WebSocket::Reset();
        net::Http::Reset();
      },
      [] {
        net::WebSocket::Shutdown();
        net::Http::Shutdown();
      },
  };
  return module;
}

}  // namespace engine
