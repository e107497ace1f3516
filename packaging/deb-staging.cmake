# Runs in CPack after the files of every package are staged (one folder a component) and
# before the packages are made, and does what Debian's packaging helpers would:
#   - strips the programs, as dh_strip does (the tools are installed with RENAME, which
#     `--strip` leaves alone);
#   - compresses the manual pages and the changelog (gzip -9n: no name or time stamp);
#   - puts the changelog beside each package's copyright file.
set(staging ${CPACK_TEMPORARY_DIRECTORY})

function(is_elf file result)
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE staged LIST_DIRECTORIES false ${staging}/*)
set(programs ${staged})
list(FILTER programs INCLUDE REGEX "/(bin|lib/ornilo)/")
foreach(program ${programs})
  if(IS_SYMLINK ${program})
    continue()
  endif()
  is_elf(${program} elf)
  if(elf)
    execute_process(COMMAND ${CPACK_ORNILO_STRIP} --remove-section=.comment
      --remove-section=.note ${program} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/share/man/man1/[^/]*\\.1$")
if(NOT pages)
  message(FATAL_ERROR "no manual pages under ${staging}")
endif()
foreach(page ${pages})
  if(IS_SYMLINK ${page})
    file(READ_SYMLINK ${page} target)
    file(REMOVE ${page})
    file(CREATE_LINK ${target}.gz ${page}.gz SYMBOLIC)
  else()
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# Every package has its folder share/doc/<package>/ with its copyright file.
set(copyrights ${staged})
list(FILTER copyrights INCLUDE REGEX "/share/doc/[^/]+/copyright$")
if(NOT copyrights)
  message(FATAL_ERROR "no copyright file under ${staging}")
endif()
foreach(copyright ${copyrights})
  get_filename_component(doc ${copyright} DIRECTORY)
  execute_process(COMMAND gzip -9nc ${CPACK_ORNILO_CHANGELOG}
    OUTPUT_FILE ${doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
