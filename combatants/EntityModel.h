#pragma once
// What the battle entities share: the model-path load, the instance rename and the check of
// positions coming from the scripts.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace engine {
class GameObject;
}

namespace EntityModel {

// The bundle file name of a model path: its first "/" segment with ".ab".
std::string BundleFileName(const std::string& path);
// Loads the path's bundle with its dependencies and answers the template under the path's
// keys; null (after the loader's error lines) when there is none.
engine::GameObject* LoadTemplate(const std::string& path);
// "(Clone)" in the object's name becomes "(" + id + ")"; a name without it stays.
void RenameForId(engine::GameObject* object, std::int32_t id);
// Throws engine::ScriptError "<operation>: <what> is not finite" unless every value is finite.
void RequireFinite(const char* operation, const char* what, std::initializer_list<float> values);

}  // namespace EntityModel
