#pragma once
// The one libcurl multi handle that Http::Pump drives, shared by the other clients of this
// module (the file download). Internal to engine/net.

#include <curl/curl.h>

#include <functional>

namespace engine::net::detail {

// Adds an easy handle to the shared multi handle; `done` runs inside a later Http::Pump with the
// transfer's result (or inside Http::Reset with CURLE_ABORTED_BY_CALLBACK). False when libcurl
// refuses the handle.
bool AddForeignTransfer(CURL* easy, std::function<void(CURLcode)> done);
// Takes the handle off the multi handle without running its `done` (an abort).
void RemoveForeignTransfer(CURL* easy);
// Runs fn inside the next Http::Pump (or Http::Reset): completions that must not happen at once.
void DeferToPump(std::function<void()> fn);

}  // namespace engine::net::detail
