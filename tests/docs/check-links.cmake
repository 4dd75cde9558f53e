# Every relative link in ROOT/README.md and ROOT/docs/*.md must name a file or
# folder of the tree, resolved from the page that holds it. Web links
# (scheme:...) and links within the page (#...) are left alone; an anchor
# after a file name is not checked, only the file.
#   cmake -DROOT=<tree> -P check-links.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT must name the tree to check")
endif()
file(GLOB pages ${ROOT}/docs/*.md)
list(PREPEND pages ${ROOT}/README.md)
set(broken "")
foreach(page ${pages})
  if(NOT EXISTS ${page})
    string(APPEND broken "\n  ${page}: no such page")
    continue()
  endif()
  get_filename_component(base ${page} DIRECTORY)
  file(RELATIVE_PATH shown ${ROOT} ${page})
  file(READ ${page} text)
  # A "]" in a list element would keep CMake from splitting the list there.
  string(REPLACE "](" "<link>(" text "${text}")
  string(REGEX MATCHALL "<link>\\([^)]*\\)" links "${text}")
  foreach(link ${links})
    string(REGEX REPLACE "^<link>\\(<?([^ >)]*).*$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^#" OR target MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*:")
      continue()
    endif()
    string(REGEX REPLACE "#.*$" "" path "${target}")
    if(NOT EXISTS ${base}/${path})
      string(APPEND broken "\n  ${shown}: ${target}")
    endif()
  endforeach()
endforeach()
if(broken)
  # Unformatted, one link a line, so that the probe test can read them.
  message(NOTICE "links to nothing:${broken}")
  message(FATAL_ERROR "fix or remove the links above")
endif()
message(STATUS "every relative link of README.md and docs/*.md names a file")
