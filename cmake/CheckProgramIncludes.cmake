# Run as `cmake -DROOT=<source folder> -P CheckProgramIncludes.cmake`: fails when
# a source outside a program folder includes a header of that program. The
# programs (viewer/, client/, applet/) stand on the libraries below them, never
# on each other; what two of them share lives in those libraries. Tests, tools,
# benchmarks and fuzz targets drive the programs' code and may include it.
# It also fails when an engine of the client includes a header of the
# client's widget folders.
cmake_minimum_required(VERSION 3.25)
set(programs viewer client applet)
set(libraries platform common netdata cellpaint autoupdate viewer client applet)
set(faults "")

# Every quoted include of the sources in folder, each as
# "<source relative to ROOT>: <include line>".
function(quoted_includes folder out)
  set(found "")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.c")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH rel ${ROOT} ${source})
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      list(APPEND found "${rel}: ${line}")
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS libraries)
  quoted_includes(${folder} includes)
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" top "${include}")
    if(top IN_LIST programs AND NOT top STREQUAL folder)
      list(APPEND faults "${include}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Headers of a program included from outside its folder:\n  ${text}")
endif()
message(STATUS "no program header is included from outside its folder")

# Inside the client, the engines (scheduler, protocol, listings, backup) are
# driven without a window: no engine unit includes the form, the dialogs or
# the controls. What shows an engine's question lives with the form.
set(engines client/engine)
set(widget_folders client/ui client/controls)
foreach(folder IN LISTS engines)
  quoted_includes(${folder} includes)
  foreach(include IN LISTS includes)
    foreach(widgets IN LISTS widget_folders)
      if(include MATCHES "\"${widgets}/")
        list(APPEND faults "${include}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Widget headers included by an engine:\n  ${text}")
endif()
message(STATUS "no engine includes a widget header")
