# Where Trovisk's files go, installed (cmake --install) and mirrored in the
# build tree, so that the program finds its files alike from both:
#   bin/             the program
#   share/trovisk/   the program folder: what data/ holds (locale/, resources/ ...)
#   lib/trovisk/     architecture-dependent files the program loads at run time
# The program finds the other two from its own executable (platform/AppPaths).

include(GNUInstallDirs)
set(TROVISK_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(TROVISK_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/trovisk)
set(TROVISK_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/trovisk)
foreach(dir BINDIR DATADIR LIBDIR)
  if(IS_ABSOLUTE "${TROVISK_INSTALL_${dir}}")
    message(FATAL_ERROR "The install folders must be relative to the prefix: ${TROVISK_INSTALL_${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH TROVISK_DATA_FROM_BIN /${TROVISK_INSTALL_BINDIR} /${TROVISK_INSTALL_DATADIR})
file(RELATIVE_PATH TROVISK_LIB_FROM_BIN /${TROVISK_INSTALL_BINDIR} /${TROVISK_INSTALL_LIBDIR})

# The same layout in the build tree.
set(TROVISK_BUILD_BINDIR ${CMAKE_BINARY_DIR}/${TROVISK_INSTALL_BINDIR})
set(TROVISK_BUILD_DATADIR ${CMAKE_BINARY_DIR}/${TROVISK_INSTALL_DATADIR})
set(TROVISK_BUILD_LIBDIR ${CMAKE_BINARY_DIR}/${TROVISK_INSTALL_LIBDIR})

# The shipped files: copied into the build tree on every build, installed
# as they are; frame designs are kept as text and written compressed
# (model/tools), over the copy.
add_custom_target(trovisk_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${TROVISK_BUILD_DATADIR}
  COMMENT "Program folder of the build tree")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${TROVISK_INSTALL_DATADIR} PATTERN "*.qebfrm" EXCLUDE)

# trovisk_add_program(<name> SOURCES ... LIBS ... [COMPONENT c])
# An executable of the program: built into the build tree's bin/ and
# installed into bin/. A COMPONENT other than the default is installed only
# when asked for (cmake --install ... --component c).
function(trovisk_add_program name)
  cmake_parse_arguments(ARG "" "COMPONENT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The thread tree runs no program but those its suites start.
  if(TROVISK_SANITIZER STREQUAL "thread")
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TROVISK_BUILD_BINDIR})
  add_dependencies(${name} trovisk_data trovisk_frame_designs)
  trovisk_warnings(${name})
  if(ARG_COMPONENT)
    install(TARGETS ${name} RUNTIME DESTINATION ${TROVISK_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT} EXCLUDE_FROM_ALL)
  else()
    install(TARGETS ${name} RUNTIME DESTINATION ${TROVISK_INSTALL_BINDIR})
  endif()
endfunction()
