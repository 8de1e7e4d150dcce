# The layer table of the modules, lowest first, and the level of a path (shared by the include
# check and the call check).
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
# data files, settings), the content kinds (blocks, then items, enchantments, recipes and advancements), the synchronised values and
# scripted containers that hold item slots, the world and what lives in it,
# the network, the client's picture and sound, its GUI, the game's Lua machines, the mod windows
# (their types, scripts and forms), the game's Lua bindings (which reach into all of these), the loader (the kinds table and the loading thread,
# which read the kinds, hand the machines their bindings and start them) and the program (main,
# client, screens). Folders not built yet have their place so that later work lands in order.
set(KV_GAME_FOLDERS content blocks items enchantments recipes advancements containers blockentities world buildings worldgen entities effects weather tips players drops orbs npcs blockactions projectiles trees
                    actors itemui net render gui client scripting modui luaapi loader startup)
# Buffs sit above the world (liquids and items name them; their lists use its pooled table) and
# below the entities that carry them.
list(FIND KV_GAME_FOLDERS world kv_world_at)
math(EXPR kv_world_at "${kv_world_at} + 1")
list(INSERT KV_GAME_FOLDERS ${kv_world_at} buffs)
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
