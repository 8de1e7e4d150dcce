# Fails when a source file includes a header of a module that stands above its own.
#   cmake -DROOT=<tree holding engine/ and game/> -P checklayers.cmake
# Levels, lowest first: foundation, runtime (with the Lua host), graphics, scene and UI, the
# engine's Lua API (script/bindings), then the game's folders one level each. A module may include
# its own level and those below. An engine or game folder missing from the table fails too, so
# that a new module gets its place.
cmake_policy(SET CMP0057 NEW)
if(NOT ROOT)
  message(FATAL_ERROR "checklayers: ROOT is not set")
endif()

set(KV_LAYER_type 0)
set(KV_LAYER_utils 0)
set(KV_LAYER_core 0)
set(KV_LAYER_platform 0)
set(KV_LAYER_script 1)
set(KV_LAYER_input 1)
set(KV_LAYER_audio 1)
set(KV_LAYER_network 1)
set(KV_LAYER_protocol 1)
set(KV_LAYER_integrate 1)
# The process's start and exit and the client drive graphics and the scene: above both.
set(KV_LAYER_integrate/app 3)
set(KV_LAYER_graphics 2)
set(KV_LAYER_ecs 3)
set(KV_LAYER_skeleton2d 3)
set(KV_LAYER_ui 3)
set(KV_LAYER_script/bindings 4)
# The game above the whole engine, lowest first: content (the registries' primitives, mod records,
# data files, settings), the content kinds (blocks, then items), the synchronised values and
# scripted containers that hold item slots, the world and what lives in it,
# the network, the client's picture and sound, its GUI, the game's Lua machines, the loader (the
# kinds table and the loading thread, which read the kinds and start the machines), the program
# (main, client, screens) and the game's Lua bindings, which reach into all of them. Folders not
# built yet have their place so that later work lands in order.
set(KV_GAME_FOLDERS content blocks items containers world worldgen entities effects players drops blockactions
                    actors itemui net render gui client scripting loader startup luaapi)
set(level 5)
foreach(folder IN LISTS KV_GAME_FOLDERS)
  if(DEFINED KV_LAYER_${folder})
    message(FATAL_ERROR "checklayers: the game folder \"${folder}\" has an engine folder's name")
  endif()
  set(KV_LAYER_${folder} ${level})
  math(EXPR level "${level} + 1")
endforeach()

# The level of a path below engine/ or game/ ("script/bindings/luabind.h"), or "" when unknown.
function(kv_layer_of out path)
  string(REGEX MATCH "^[^/]+/[^/]+/" two "${path}")
  string(REGEX MATCH "^[^/]+/" one "${path}")
  string(REGEX REPLACE "/$" "" two "${two}")
  string(REGEX REPLACE "/$" "" one "${one}")
  if(two AND DEFINED KV_LAYER_${two})
    set(${out} "${KV_LAYER_${two}}" PARENT_SCOPE)
  elseif(one AND DEFINED KV_LAYER_${one})
    set(${out} "${KV_LAYER_${one}}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
foreach(side engine game)
  if(NOT IS_DIRECTORY "${ROOT}/${side}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}/${side}" "${ROOT}/${side}/*.h" "${ROOT}/${side}/*.hpp" "${ROOT}/${side}/*.cpp")
  foreach(source IN LISTS sources)
    kv_layer_of(own "${source}")
    # A folder's level is its own side's: an engine folder named like a game folder has none.
    string(REGEX REPLACE "/.*$" "" top "${source}")
    if(side STREQUAL "engine" AND top IN_LIST KV_GAME_FOLDERS)
      set(own "")
    endif()
    if(own STREQUAL "")
      string(APPEND violations "  ${side}/${source}: its folder has no level in the layer table\n")
      continue()
    endif()
    file(STRINGS "${ROOT}/${side}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
      kv_layer_of(level "${target}")
      if(NOT level STREQUAL "" AND level GREATER own)
        string(APPEND violations "  ${side}/${source} (level ${own}) includes \"${target}\" (level ${level})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Layering violations:\n${violations}")
endif()
message(STATUS "Layering: no module includes one above it")
