# zelvix_library(NAME DIR DEPS...): a static library of every .cpp below DIR.
# The app/ and module/ folders hold program entries and stay out of it, and so
# does a folder with a CMakeLists.txt of its own: it is a library by itself
# (the Qt widget libraries of a subsystem), added by
# zelvix_own_libraries().
function(zelvix_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/${dir}/(app|module)/")
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  foreach(list_file IN LISTS own_lists)
    get_filename_component(own_dir ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${own_dir}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PUBLIC
      ZELVIX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      ZELVIX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
      ZELVIX_VERSION_PATCH=${PROJECT_VERSION_PATCH}
      ZELVIX_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# zelvix_version_note(TARGET): gives an executable or shared library its own
# version note, readable from the file by the version readers.
function(zelvix_version_note target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/version/VersionNote.c)
  target_compile_definitions(${target} PRIVATE
    ZELVIX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    ZELVIX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    ZELVIX_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    ZELVIX_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
endfunction()

# Adds every subsystem folder that defines a library of its own, and each
# program folder (app/, module/) that defines its program: each exactly once.
function(zelvix_own_libraries)
  foreach(dir platform common netdata cellpaint autoupdate viewer client applet)
    file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    foreach(list_file IN LISTS own_lists)
      get_filename_component(own_dir ${list_file} DIRECTORY)
      add_subdirectory(${own_dir})
    endforeach()
  endforeach()
endfunction()

# zelvix_check_program_links(LIBS...): the program libraries stand side by side
# over the shared ones; configuring fails when one of them links another, even
# through a library in between.
function(zelvix_check_program_links)
  set(programs ${ARGN})
  foreach(program IN LISTS programs)
    set(pending ${program})
    set(seen "")
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST seen OR NOT TARGET ${current})
        continue()
      endif()
      list(APPEND seen ${current})
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        if(NOT link STREQUAL program AND link IN_LIST programs)
          message(FATAL_ERROR "${program} links ${link} (through ${current}): a program library "
            "may use only the libraries below the programs; move what both need below them")
        endif()
        list(APPEND pending ${link})
      endforeach()
    endwhile()
  endforeach()
endfunction()
