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

include("${CMAKE_CURRENT_LIST_DIR}/layertable.cmake")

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
