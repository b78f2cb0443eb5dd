#pragma once
// Build flags, set once.

struct Define {
  static constexpr bool IsAsync = true;
  static constexpr bool IsEditorMode = false;
  static constexpr bool IsDevelopmentBuild = false;
  static constexpr bool IsHotfix = true;
  static constexpr bool IsWinPc = false;
  static constexpr bool IsAndroid = true;
  static constexpr bool IsIphone = false;
};
