# The build tree's resource folder, laid out as an installed game's: build/res holds a link to each
# entry of the source res/ except db/, which is a real folder holding the dictionary built here
# (so no build writes into the sources, and two build folders never share one file). The game
# finds build/res beside its executable.
set(BM_BUILD_RES "${CMAKE_BINARY_DIR}/res")
file(MAKE_DIRECTORY "${BM_BUILD_RES}/db")
file(GLOB bm_res_entries RELATIVE "${CMAKE_SOURCE_DIR}/res" CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/res/*")
foreach(entry ${bm_res_entries})
  if(NOT entry STREQUAL "db" AND NOT EXISTS "${BM_BUILD_RES}/${entry}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/res/${entry}" "${BM_BUILD_RES}/${entry}" SYMBOLIC)
  endif()
endforeach()
# Beside the dictionary: its notice and its build sources, which the console's transit commands
# read (an installed game has no sources; its transit commands report them missing).
foreach(entry NOTICE.md word.json ci.json xiehouyu.json idiom.json nearwords.json idiom.db)
  if(NOT EXISTS "${BM_BUILD_RES}/db/${entry}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/res/db/${entry}" "${BM_BUILD_RES}/db/${entry}" SYMBOLIC)
  endif()
endforeach()
