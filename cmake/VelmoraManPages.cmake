# The manual pages in dist/man, with the project's version filled in,
# installed gzip-compressed (as Debian wants them) to share/man/manN.
# tests/install/check-man holds them to the programs' --help.
set(VELMORA_MAN_PAGES dist/man/velmora-upload.1 client dist/man/velmora-host.8 host)
if(VELMORA_BUILD_GUI)
  list(APPEND VELMORA_MAN_PAGES dist/man/velmora.1 client)
endif()

set(velmora_man_outputs)
while(VELMORA_MAN_PAGES)
  list(POP_FRONT VELMORA_MAN_PAGES page component)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(source ${CMAKE_BINARY_DIR}/man/${name})
  configure_file(${PROJECT_SOURCE_DIR}/${page} ${source} @ONLY)
  add_custom_command(OUTPUT ${source}.gz
                     COMMAND gzip -n -9 -c ${source} > ${source}.gz
                     DEPENDS ${source}
                     COMMENT "Compressing the manual page ${name}")
  list(APPEND velmora_man_outputs ${source}.gz)
  install(FILES ${source}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endwhile()
add_custom_target(velmora_man_pages ALL DEPENDS ${velmora_man_outputs})
