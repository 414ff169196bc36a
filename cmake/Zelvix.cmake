# zelvix_library(NAME DIR DEPS...): a static library of every .cpp below DIR.
# The app/ and module/ folders hold program entries and stay out of it, and so
# does a folder with a CMakeLists.txt of its own: it is a library by itself
# (the cell painter that the applet links, the Qt widget libraries), added by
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
  foreach(dir platform common netdata viewer client applet)
    file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    foreach(list_file IN LISTS own_lists)
      get_filename_component(own_dir ${list_file} DIRECTORY)
      add_subdirectory(${own_dir})
    endforeach()
  endforeach()
endfunction()
