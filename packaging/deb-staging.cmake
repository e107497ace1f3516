# Runs in CPack after the files are staged and before the package is made: Debian wants the
# manual pages and the changelog compressed (gzip -9n, no name or time stamp).
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*.1)
list(FILTER staged_files INCLUDE REGEX "/share/man/man1/[^/]*\\.1$")
if(NOT staged_files)
  message(FATAL_ERROR "no manual pages under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(page ${staged_files})
  if(IS_SYMLINK ${page})
    file(READ_SYMLINK ${page} target)
    file(REMOVE ${page})
    file(CREATE_LINK ${target}.gz ${page}.gz SYMBOLIC)
  else()
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# <prefix>/share/man/man1/ornilo.1 -> <prefix>/share/doc/ornilo
list(GET staged_files 0 page)
string(REGEX REPLACE "/share/man/man1/[^/]*$" "/share/doc/ornilo" doc ${page})
execute_process(COMMAND gzip -9nc ${CPACK_ORNILO_CHANGELOG}
  OUTPUT_FILE ${doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
