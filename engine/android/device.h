#pragma once
// Desktop facilities of the platform bridge: the clipboard (kept in memory: the player runs
// headless) and the machine's network interfaces with their hardware addresses.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine::android {

class Clipboard {
public:
  static void SetText(std::string text);
  static const std::string& GetText();
  static void Reset();
};

struct NetworkInterface {
  std::string description;              // the system's name of the interface ("eth0", "en0")
  std::vector<std::uint8_t> hardwareAddress;  // empty when it has none
};

class NetworkInterfaces {
public:
  using Source = std::function<std::vector<NetworkInterface>()>;
  // The interfaces in the order the system lists them. An address of only zero bytes (the
  // loopback's) counts as none and is given empty.
  static std::vector<NetworkInterface> List();
  // Replaces the system's list (tests); an empty source brings the system's back.
  static void SetSource(Source source);
  // The system's list (getifaddrs, link-level addresses).
  static std::vector<NetworkInterface> SystemList();
  // Upper-case hexadecimal digits without separators ("" for none).
  static std::string HexAddress(const std::vector<std::uint8_t>& address);
};

}  // namespace engine::android
