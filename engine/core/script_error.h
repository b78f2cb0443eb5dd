#pragma once
// The one exception type meaning "fail the script call with a script error". The binding
// boundary turns it (and any other std::exception) into a Lua error once C++ frames unwound.

#include <stdexcept>
#include <string>

namespace engine {

class ScriptError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine
