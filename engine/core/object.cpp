/*
 * Gives each engine object its instance number at construction.
 */
#include "engine/core/object.h"

namespace engine {
namespace {
// Starts at 1, so 0 is not handed out.
std::uint64_t NextInstanceId() {
  static std::uint64_t next = 1;
  return next++;
}
}  // namespace

Object::Object() : instance_id_(NextInstanceId()) {}
Object::Object(std::string name) : instance_id_(NextInstanceId()), name_(std::move(name)) {}

}  // namespace engine
