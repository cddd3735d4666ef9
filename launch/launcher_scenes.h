#pragma once
// The launcher's two scenes as templates: "Start" (logo, SDK start, loading bar) and "Load" (the
// launcher entry with its progress screen, hint dialog and flash hint). Layouts beyond the child
// paths the components look up are ours; a front-end draws them.

namespace Framework::Inner {

inline constexpr const char* kStartSceneName = "Start";
inline constexpr const char* kLoadSceneName = "Load";

// Registers both templates with the engine (safe to call again).
void RegisterLauncherScenes();
// Builds the "Load" scene's three screens below nothing (roots of the active scene), without
// the launcher entry; tests and the "Load" template share it.
void BuildLauncherScreens();

}  // namespace Framework::Inner
