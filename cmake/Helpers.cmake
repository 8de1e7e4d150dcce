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
