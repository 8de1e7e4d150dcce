# Turns a source path below the tree into a target-name fragment: tests/engine/utils/kvjson_test.cpp -> engine_utils_kvjson
function(kv_name_from_path out root file suffix)
  file(RELATIVE_PATH rel "${root}" "${file}")
  string(REGEX REPLACE "${suffix}$" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# A shared library's calls to its own functions go straight to them: nothing replaces the engine's
# or the game's functions from outside (no interposition), so the compiler may inline them and the
# linker binds them without the procedure linkage table. Data symbols stay as they are, so the
# statics of inline functions remain one object across the libraries and programs.
function(kv_bind_calls_inside target)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  target_link_options(${target} PRIVATE "-Wl,-Bsymbolic-functions")
endfunction()

# Compiles a library's sources in unity batches: the files of one folder, in name order, up to
# `batch` to a unit, so the headers they share are parsed and their inline code compiled once per
# batch instead of once per file (about half the CPU time of a cold build). Batches never mix
# folders, so a file added to a folder regroups only that folder's files. Names a source keeps to
# itself (anonymous namespaces, statics) must therefore differ from those of the other files of its
# folder. Folders listed in `SKIP` (relative to the target's source folder) keep one unit per file,
# as do files that include X11's headers (their macros and global type names, None, Status, Bool,
# clash with ordinary code) or define a header-only library's implementation macro.
function(kv_unity_by_folder target root batch)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  set(groups "")
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(dir "${source}" DIRECTORY)
    file(RELATIVE_PATH rel "${root}" "${dir}")
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    if(rel IN_LIST ARG_SKIP)
      continue()
    endif()
    file(STRINGS "${source}" alone REGEX "#include [<\"](X11/|GLFW/glfw3native\\.h)|#define [A-Z_]*IMPLEMENTATION")
    if(alone)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${rel}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR index "${count_${key}} / ${batch}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${index}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
