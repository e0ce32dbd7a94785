# The man pages and the changes by version, installed as they are or, for a Debian package (the
# package preset sets ZELVORA_GZIP_DOCS), gzip-compressed where Debian puts them: `gzip -9n`, no
# name or time stamp inside, so that two builds give the same bytes.
include(GNUInstallDirs)
option(ZELVORA_GZIP_DOCS "Install the man pages and NEWS.md gzip-compressed, as a Debian package ships them" OFF)
if(ZELVORA_GZIP_DOCS)
  find_program(ZELVORA_GZIP gzip REQUIRED)
endif()

# SOURCE compressed into the build folder as NAME.gz, made by the default build.
function(zelvora_gzip_file source name)
  set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${ZELVORA_GZIP} ${source} ${packed}
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${packed})
endfunction()

# zelvora_install_man_page(PAGE [install options...]): PAGE into section 1's folder.
function(zelvora_install_man_page page)
  get_filename_component(name ${page} NAME)
  if(ZELVORA_GZIP_DOCS)
    zelvora_gzip_file(${page} ${name})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${ARGN})
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${ARGN})
  endif()
endfunction()

# The changes by version (NEWS.md) beside the README, compressed where Debian compresses the
# documents of a package. (Debian's own changelog.gz of a package, in its own format, is not this.)
function(zelvora_install_news news)
  if(ZELVORA_GZIP_DOCS)
    zelvora_gzip_file(${news} NEWS.md)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/NEWS.md.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${news} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endfunction()
