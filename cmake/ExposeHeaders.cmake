# Include folders per target instead of one for the whole repository.
#
# Headers are spelled from the repository root ("platform/types/text.h"), but a
# target's include path must reach only its own headers and those of the
# targets it links. kalvenor_expose_headers(<target> <scope> <path>...) makes,
# in the build tree, exposed/<target>/<path> a symbolic link to the source
# folder or file <path> (relative to the repository root) and puts
# exposed/<target> on the target's include path with <scope> (PUBLIC or
# INTERFACE for what its users include, PRIVATE for a program's own). A
# target then sees what it links, through the links' PUBLIC and INTERFACE
# folders, and nothing else: an include of a header of a library that is not
# linked fails to compile.
function(kalvenor_expose_headers target scope)
  set(exposed "${CMAKE_BINARY_DIR}/exposed/${target}")
  foreach(path IN LISTS ARGN)
    set(source "${PROJECT_SOURCE_DIR}/${path}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "kalvenor_expose_headers(${target}): no ${path} in ${PROJECT_SOURCE_DIR}")
    endif()
    set(link "${exposed}/${path}")
    # A folder linked whole by an earlier configure (host, before its rooms
    # were linked one by one) would put the new link inside the source tree.
    set(ancestor "${exposed}")
    string(REPLACE "/" ";" parts "${path}")
    foreach(part IN LISTS parts)
      set(ancestor "${ancestor}/${part}")
      if(IS_SYMLINK "${ancestor}" AND NOT ancestor STREQUAL link)
        file(REMOVE "${ancestor}")
      endif()
    endforeach()
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    # Made afresh on every configure, so that a moved source tree is followed.
    file(REMOVE "${link}")
    file(CREATE_LINK "${source}" "${link}" SYMBOLIC RESULT failed)
    if(failed)
      message(FATAL_ERROR "kalvenor_expose_headers(${target}): cannot link ${link}: ${failed}")
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${exposed}")
endfunction()
