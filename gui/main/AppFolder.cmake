# The build's program folder as LM's application folder: data/, utils/ with
# the gradient tool, and instrument/ with the five families (their "opts",
# "dyes" and a link to the instrument server). The same layout as the test
# trees of kvsim::AppTree (sim/runrig/AppTree.cpp); existing files are kept.
#   cmake -DBIN=<program folder> -P AppFolder.cmake
if(NOT BIN)
  message(FATAL_ERROR "BIN not given")
endif()
file(MAKE_DIRECTORY ${BIN}/data ${BIN}/logs ${BIN}/utils ${BIN}/instrument)
if(NOT EXISTS ${BIN}/utils/slopewise AND NOT IS_SYMLINK ${BIN}/utils/slopewise)
  file(CREATE_LINK ../slopewise ${BIN}/utils/slopewise SYMBOLIC)
endif()
# folder, MachType, colours
set(families "Lumetra|Lumetra|2" "lumetra2|Lumetra2|2" "lumetra2e|Lumetra2e|2" "petilux|Petilux|2" "vireo4|Vireo4|4")
foreach(entry IN LISTS families)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 folder)
  list(GET fields 1 type)
  list(GET fields 2 colours)
  set(dir ${BIN}/instrument/${folder})
  file(MAKE_DIRECTORY ${dir}/dyes)
  if(NOT EXISTS ${dir}/opts)
    # Option-file lines in key order, each ended by CR LF.
    file(WRITE ${dir}/opts "MachType:${type}\r\nNickName:${type}\r\ninst.ncolors:${colours}\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n")
  endif()
  if(NOT EXISTS ${dir}/benchrun AND NOT IS_SYMLINK ${dir}/benchrun)
    file(CREATE_LINK ../../benchrun ${dir}/benchrun SYMBOLIC)
  endif()
endforeach()
