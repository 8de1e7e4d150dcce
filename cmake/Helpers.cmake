# Turns a source path below the tree into a target-name fragment: tests/engine/utils/kvjson_test.cpp -> engine_utils_kvjson
function(kv_name_from_path out root file suffix)
  file(RELATIVE_PATH rel "${root}" "${file}")
  string(REGEX REPLACE "${suffix}$" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()
