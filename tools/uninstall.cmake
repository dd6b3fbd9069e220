# Removes what the last `cmake --install` of a build directory put in place:
# every file its install_manifest.txt lists, then those of tolvu's own
# directories (share/tolvu/TextFilter, share/tolvu, share/doc/tolvu,
# include/tolvu) that are left empty. Directories shared with other programs
# (bin, lib, lib/pkgconfig, share/man/man1, ...) stay. Run as: cmake -DMANIFEST=<build>/install_manifest.txt -P uninstall.cmake,
# with the same DESTDIR in the environment as the install had.
if(NOT MANIFEST)
  message(FATAL_ERROR "Give the manifest: cmake -DMANIFEST=<build>/install_manifest.txt -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} does not exist: nothing was installed from that build directory")
endif()

# The manifest holds the paths without DESTDIR, as cmake --install does.
file(STRINGS "${MANIFEST}" listed)
set(owned_directories)
foreach(entry IN LISTS listed)
  set(file "$ENV{DESTDIR}${entry}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(directory "${file}" DIRECTORY)
  while(directory MATCHES "/share/tolvu(/TextFilter)?$" OR directory MATCHES "/share/doc/tolvu$"
        OR directory MATCHES "/include/tolvu$")
    list(APPEND owned_directories "${directory}")
    get_filename_component(directory "${directory}" DIRECTORY)
  endwhile()
endforeach()

# Deepest first, so that share/tolvu is empty once its TextFilter is gone.
list(REMOVE_DUPLICATES owned_directories)
list(SORT owned_directories)
list(REVERSE owned_directories)
foreach(directory IN LISTS owned_directories)
  file(GLOB left LIST_DIRECTORIES true "${directory}/*" "${directory}/.*")
  if(IS_DIRECTORY "${directory}" AND NOT left)
    message(STATUS "Removing ${directory}/")
    file(REMOVE_RECURSE "${directory}")
  endif()
endforeach()
