/*
 * Keeps the handler lists of channels and services and runs them when a transport reports a read,
 * an error or an accepted channel. Adding a handler gives a token, the only means to remove it.
 * Handlers run from a copy, so they may add or remove handlers meanwhile; the change counts from
 * the next report.
 */
#include "net/AService.h"

#include <algorithm>

namespace {

// One counter for all services, so ids differ between them too; the first is 1. It has no lock.
std::int64_t NextChannelId() {
  static std::int64_t next = 0;
  return ++next;
}

// An unknown token removes nothing.
template <class List>
void RemoveToken(List& list, std::uint64_t token) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.first == token; }), list.end());
}

}  // namespace

AChannel::AChannel(AService* service, ChannelType type) : Id(NextChannelId()), channelType(type), Service(service) {}

// Error and read handlers draw tokens from the same counter, so one never appears in both lists.
std::uint64_t AChannel::AddErrorCallback(ErrorHandler handler) {
  errorHandlers_.emplace_back(nextToken_, std::move(handler));
  return nextToken_++;
}
void AChannel::RemoveErrorCallback(std::uint64_t token) { RemoveToken(errorHandlers_, token); }
std::uint64_t AChannel::AddReadCallback(ReadHandler handler) {
  readHandlers_.emplace_back(nextToken_, std::move(handler));
  return nextToken_++;
}
void AChannel::RemoveReadCallback(std::uint64_t token) { RemoveToken(readHandlers_, token); }

void AChannel::Dispose() {
  if (Service != nullptr) Service->Remove(Id);
}

void AChannel::OnRead(std::string_view stream) {
  if (readHandlers_.empty()) throw NullReferenceError("channel has no read callback");
  if (readHandlers_.size() == 1) {
    // A copy, so a handler may remove itself; small handlers copy without allocating.
    ReadHandler only = readHandlers_.front().second;
    only(stream);
    return;
  }
  auto handlers = readHandlers_;
  for (auto& [token, handler] : handlers) handler(stream);
}

void AChannel::OnError(int code) {
  // Set first, so handlers already find the code in Error.
  Error = code;
  auto handlers = errorHandlers_;
  for (auto& [token, handler] : handlers) handler(*this, code);
}

std::uint64_t AService::AddAcceptCallback(AcceptHandler handler) {
  acceptHandlers_.emplace_back(nextToken_, std::move(handler));
  return nextToken_++;
}
void AService::RemoveAcceptCallback(std::uint64_t token) { RemoveToken(acceptHandlers_, token); }

void AService::OnAccept(AChannel& channel) {
  if (acceptHandlers_.empty()) throw NullReferenceError("service has no accept callback");
  auto handlers = acceptHandlers_;
  for (auto& [token, handler] : handlers) handler(channel);
}
