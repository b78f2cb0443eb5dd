#pragma once
// A count of every change to any object's component list (a component added, removed, or the
// list of a destroyed object emptied), for caches of an object's components: a cache taken at
// one count is still whole while the count is the same.

#include <cstdint>

namespace engine {

std::uint64_t ComponentChangeCount();

namespace detail {
void NoteComponentChange();
}  // namespace detail

}  // namespace engine
