#pragma once
// Build flags, set once. The platform flags belong to the build's host variant and are defined
// in HostPlatform_<variant>.cpp; code that differs by platform lives there, not behind these.

struct Define {
  static constexpr bool IsAsync = true;
  static constexpr bool IsDevelopmentBuild = false;
  static constexpr bool IsHotfix = true;
  static const bool IsEditorMode;
  static const bool IsWinPc;
  static const bool IsAndroid;
  static const bool IsIphone;
};
