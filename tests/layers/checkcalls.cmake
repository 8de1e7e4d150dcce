# Fails when a game module's compiled code refers to a symbol (a function, a variable, a class's
# virtual table) that only modules above its own define: a function declared in a low module and
# defined in a high one makes the low module call up although it includes nothing from above,
# which the include check cannot see. Calls through an interface the low module owns do not count.
# Such a call that closes a circle between folders (the callee's folder reaches the caller's again
# through the references) is named as the circle too.
#   cmake -DOBJECTS=<file listing the game library's object files> -DOBJECT_DIR=<the folder that
#         mirrors game/ in their paths> -DNM=<nm> -P checkcalls.cmake
cmake_policy(SET CMP0057 NEW)
if(NOT OBJECTS OR NOT OBJECT_DIR OR NOT NM)
  message(FATAL_ERROR "checkcalls: OBJECTS, OBJECT_DIR and NM must be set")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/layertable.cmake")

file(STRINGS "${OBJECTS}" objects)
if(NOT objects)
  message(FATAL_ERROR "checkcalls: no object files listed in ${OBJECTS}")
endif()

# Every object's module and level; an object outside the table's folders fails, as a source does.
set(violations "")
set(levelled "")
foreach(object IN LISTS objects)
  file(RELATIVE_PATH relative "${OBJECT_DIR}" "${object}")
  # A unity batch holds the files of one folder and is named after it (Unity/unity_<folder>_<n>_cxx):
  # its level is the folder's.
  if(relative MATCHES "^Unity/unity_(.+)_[0-9]+_cxx\\.cxx\\.o$")
    string(REPLACE "_" "/" folder "${CMAKE_MATCH_1}")
    set(relative "${folder}/${relative}")
  endif()
  kv_layer_of(level "${relative}")
  if(level STREQUAL "")
    string(APPEND violations "  ${relative}: its folder has no level in the layer table\n")
    continue()
  endif()
  list(APPEND levelled "${object}")
  set("KV_LEVEL_OF_${object}" "${level}")
  set("KV_NAME_OF_${object}" "${relative}")
endforeach()

# External symbols only, one line each: "<object>: <symbol> <type> ...".
execute_process(COMMAND "${NM}" -A -P -g ${levelled} OUTPUT_VARIABLE listing RESULT_VARIABLE failed
                ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "checkcalls: ${NM} failed: ${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# Pass 1: the lowest level that defines each symbol (weak definitions too: an inline function
# defined in every module that uses it is nobody's above). Pass 2: each reference to a symbol whose
# every definition lies above the referring module.
set(references "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(.+): ([A-Za-z0-9_.]+) ([A-Za-z])( |$)")
    continue()
  endif()
  set(object "${CMAKE_MATCH_1}")
  set(symbol "${CMAKE_MATCH_2}")
  set(type "${CMAKE_MATCH_3}")
  set(level "${KV_LEVEL_OF_${object}}")
  if(type STREQUAL "U")
    list(APPEND references "${object}|${symbol}")
  elseif(NOT DEFINED "KV_LOWEST_${symbol}" OR level LESS "${KV_LOWEST_${symbol}}")
    set("KV_LOWEST_${symbol}" "${level}")
    set("KV_DEFINER_${symbol}" "${KV_NAME_OF_${object}}")
  endif()
endforeach()
# The folder of a module's path ("items/low.cpp.o" -> "items").
function(kv_folder_of out name)
  string(REGEX REPLACE "/.*$" "" folder "${name}")
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()
set(folders "")
set(upward "")
foreach(reference IN LISTS references)
  string(REPLACE "|" ";" parts "${reference}")
  list(GET parts 0 object)
  list(GET parts 1 symbol)
  if(NOT DEFINED "KV_LOWEST_${symbol}")
    continue()
  endif()
  # Every reference between two folders is an edge of the folders' graph.
  kv_folder_of(from "${KV_NAME_OF_${object}}")
  kv_folder_of(to "${KV_DEFINER_${symbol}}")
  if(NOT from STREQUAL to)
    list(APPEND folders "${from}" "${to}")
    list(APPEND "KV_EDGES_${from}" "${to}")
  endif()
  if("${KV_LOWEST_${symbol}}" GREATER "${KV_LEVEL_OF_${object}}")
    string(APPEND violations "  ${KV_NAME_OF_${object}} (level ${KV_LEVEL_OF_${object}}) refers to ${symbol}, defined in "
                             "${KV_DEFINER_${symbol}} (level ${KV_LOWEST_${symbol}})\n")
    list(APPEND upward "${from}|${to}")
  endif()
endforeach()

# A call up whose callee's folder reaches the caller's folder again closes a circle between
# folders: named with its way back, so that it is broken where it goes up rather than patched.
list(REMOVE_DUPLICATES upward)
foreach(edge IN LISTS upward)
  string(REPLACE "|" ";" ends "${edge}")
  list(GET ends 0 low)
  list(GET ends 1 high)
  # Breadth first from the high folder; KV_VIA_<folder> is the folder it was reached from.
  set(queue "${high}")
  set(reached "${high}")
  foreach(f IN LISTS folders)
    unset("KV_VIA_${f}")
  endforeach()
  set(found FALSE)
  while(queue AND NOT found)
    list(POP_FRONT queue current)
    set(next "${KV_EDGES_${current}}")
    list(REMOVE_DUPLICATES next)
    foreach(n IN LISTS next)
      if(n IN_LIST reached)
        continue()
      endif()
      list(APPEND reached "${n}")
      set("KV_VIA_${n}" "${current}")
      list(APPEND queue "${n}")
      if(n STREQUAL low)
        set(found TRUE)
        break()
      endif()
    endforeach()
  endwhile()
  if(found)
    set(way "${low}")
    set(at "${low}")
    while(NOT at STREQUAL high)
      set(at "${KV_VIA_${at}}")
      set(way "${at} -> ${way}")
    endwhile()
    string(APPEND violations "  circle between folders: ${low} -> ${way}\n")
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Calls up the layers:\n${violations}")
endif()
list(LENGTH levelled count)
message(STATUS "Layering: no module of ${count} objects refers to one above it")
