/*
 * Keeps the clipboard text and the source of the interface list in function-local statics, and
 * reads network interfaces from the system. List takes its entries from the replacement source if
 * one is set, otherwise from SystemList, and blanks all-zero addresses in both cases.
 */
#include "engine/android/device.h"

#include <algorithm>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace engine::android {

namespace {
std::string& ClipboardText() {
  static std::string text;
  return text;
}
NetworkInterfaces::Source& InterfaceSource() {
  static NetworkInterfaces::Source source;
  return source;
}
}  // namespace

void Clipboard::SetText(std::string text) { ClipboardText() = std::move(text); }
const std::string& Clipboard::GetText() { return ClipboardText(); }
void Clipboard::Reset() { ClipboardText().clear(); }

std::vector<NetworkInterface> NetworkInterfaces::List() {
  std::vector<NetworkInterface> list = InterfaceSource() ? InterfaceSource()() : SystemList();
  for (NetworkInterface& i : list) {
    if (std::all_of(i.hardwareAddress.begin(), i.hardwareAddress.end(), [](std::uint8_t b) { return b == 0; }))
      i.hardwareAddress.clear();
  }
  return list;
}

void NetworkInterfaces::SetSource(Source source) { InterfaceSource() = std::move(source); }

std::vector<NetworkInterface> NetworkInterfaces::SystemList() {
  std::vector<NetworkInterface> list;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return list;
  for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
    // getifaddrs gives one entry per address, so an interface can appear several times; its
    // AF_PACKET entry is the one that carries the hardware address. ifa_addr may be null.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET || a->ifa_name == nullptr) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    NetworkInterface i;
    i.description = a->ifa_name;
    // sll_halen is the length the system reports; the copy stops at the size of the sll_addr
    // array.
    const std::size_t n = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
    i.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + n);
    list.push_back(std::move(i));
  }
  freeifaddrs(all);
  return list;
}

std::string NetworkInterfaces::HexAddress(const std::vector<std::uint8_t>& address) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : address) {
    // High half first: 0x4F gives "4", then "F".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace engine::android
