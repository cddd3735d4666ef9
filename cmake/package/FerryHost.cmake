# ferry_host_executable(target): makes target a host that the game's code module can load into.
# The module resolves Ferry's symbols (log, engine, asset bundles) from the executable, so every
# object of the libraries goes in, used by the host or not, and the symbols are exported. The
# SDL window and painter (Ferry::platform_sdl) are not among them: a host that draws with them
# links them as usual.
function(ferry_host_executable target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set(libs Ferry::launch Ferry::ui Ferry::net Ferry::sdk Ferry::util Ferry::platform_ui Ferry::platform_render
    Ferry::platform_java Ferry::platform_http Ferry::platform_core)
  set(whole "")
  foreach(lib ${libs})
    list(APPEND whole $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${whole} "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
