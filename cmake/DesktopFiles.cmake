# What desktops and software centres find of the launcher beside its desktop entry: PNG icons of
# the hicolor theme, drawn from resources/ze-launcher.svg at build time (rsvg-convert, from
# librsvg2-bin), for the desktops and docks that take no SVG, and the AppStream metainfo that
# software centres list the package by.
set(ZE_ICON_SIZES 16 32 48 64 128 256)
find_program(ZE_RSVG_CONVERT rsvg-convert)
if(ZE_RSVG_CONVERT)
  set(ZE_ICON_PNGS)
  foreach(size ${ZE_ICON_SIZES})
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/ze-launcher.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${ZE_RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
              ${CMAKE_SOURCE_DIR}/resources/ze-launcher.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/resources/ze-launcher.svg
      VERBATIM)
    list(APPEND ZE_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT launcher)
  endforeach()
  add_custom_target(launcher-icons ALL DEPENDS ${ZE_ICON_PNGS})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the PNG icons are not built; the SVG icon is installed alone")
  add_custom_target(launcher-icons)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/resources/vn.zevelor.launcher.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT launcher)
