# The man pages, installed as they are or, for a Debian package (the package preset sets
# ZELVORA_GZIP_MAN_PAGES), gzip-compressed as Debian ships them: `gzip -9n`, no name or time
# stamp inside, so that two builds give the same bytes.
include(GNUInstallDirs)
option(ZELVORA_GZIP_MAN_PAGES "Install the man pages gzip-compressed, as a Debian package ships them" OFF)
if(ZELVORA_GZIP_MAN_PAGES)
  find_program(ZELVORA_GZIP gzip REQUIRED)
endif()

# zelvora_install_man_page(PAGE [install options...]): PAGE into section 1's folder.
function(zelvora_install_man_page page)
  get_filename_component(name ${page} NAME)
  if(NOT ZELVORA_GZIP_MAN_PAGES)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${ARGN})
    return()
  endif()
  set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${ZELVORA_GZIP} ${page} ${packed}
    DEPENDS ${page} VERBATIM)
  string(MAKE_C_IDENTIFIER "man_page_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${ARGN})
endfunction()
