# Install layout shared by every folder; packaging/ turns it into a Debian package.
#
#   bin/                     kestrin, kuv (vamor-audit): the only names put on PATH
#   lib/vamor/               the tools kestrin deploys, runnable there side by side
#   include/vamorctl/        the C header of libvamorctl
#   lib/pkgconfig/           vamorctl.pc
#   share/man/man1, ...      manual pages, desktop entry, icon, copyright, changelog
include(GNUInstallDirs)

# Tool names such as "download" would clash with other software on PATH.
set(VAMOR_INSTALL_TOOLDIR ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME})
# From the command directory to the tool directory; relative, so the tree can move.
file(RELATIVE_PATH VAMOR_BIN_TO_TOOLDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VAMOR_INSTALL_TOOLDIR})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(VamorVersion)

# vamor_install_command(TARGET): a command on PATH. It finds libvamorctl, should it link
# it, in the tool directory.
function(vamor_install_command target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${VAMOR_BIN_TO_TOOLDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# vamor_install_tool(TARGET...): programs, modules and libvamorctl in the tool directory,
# where they find each other as in the directory kestrin deploys them to.
function(vamor_install_tool)
  foreach(target ${ARGN})
    install(TARGETS ${target}
      RUNTIME DESTINATION ${VAMOR_INSTALL_TOOLDIR}
      LIBRARY DESTINATION ${VAMOR_INSTALL_TOOLDIR}
              PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
endfunction()
