#pragma once
// One entry of the editor-side bundle index: a key, its alias, its asset path and the entries
// nested below it.

#include <string>
#include <vector>

#include "host/JsonHelper.h"

class RefCtlObj {
public:
  std::string key;
  std::string alias;
  std::string path;
  std::vector<RefCtlObj> selfObj;

  JSON_FIELDS(RefCtlObj, key, alias, path, selfObj)
};
