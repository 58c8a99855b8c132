# Libraries that the project compiles from their source: Debian's source
# packages, fetched and unpacked once into ZARKEL_SOURCES_DIR (shared by every
# build folder) by scripts/fetch-source.sh. Nothing of them is in the repository.
set(ZARKEL_SOURCES_DIR "${PROJECT_SOURCE_DIR}/build-sources" CACHE PATH
    "Where the unpacked source packages are kept")

# zarkel_source_package(PACKAGE VAR): VAR becomes the folder of PACKAGE's source.
function(zarkel_source_package package var)
  set(dir "${ZARKEL_SOURCES_DIR}/${package}")
  if(NOT EXISTS "${dir}")
    execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-source.sh" "${package}" "${dir}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Could not fetch the source package '${package}' (see above). "
                          "It needs the network and Debian's package sources.")
    endif()
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
