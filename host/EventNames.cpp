#include "host/EventNames.h"

namespace {

// Two entries with the same script name would register one function twice and hide a typo.
constexpr bool ValuesAreUnique() {
  for (std::size_t i = 0; i < EventNames::All.size(); ++i) {
    for (std::size_t j = i + 1; j < EventNames::All.size(); ++j) {
      if (EventNames::All[i].value == EventNames::All[j].value) return false;
      if (EventNames::All[i].constant == EventNames::All[j].constant) return false;
    }
  }
  return true;
}
static_assert(ValuesAreUnique(), "callback names must be unique");

}  // namespace
