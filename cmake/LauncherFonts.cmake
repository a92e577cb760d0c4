# The faces the window draws with (Noto Sans at 400, 600 and 700, Noto Serif at 700) and their
# licence, taken from the Debian font packages installed at build time (fonts-noto-core,
# fonts-noto-extra for the SemiBold) into fonts/ of the build folder, where the launcher, ze-render
# and the tests built there find them beside themselves. Installed into the package's font folder,
# and copied into the portable bundle by tools/package.sh.
set(ZE_FONT_SOURCE_DIR /usr/share/fonts/truetype/noto CACHE PATH "folder of the Noto faces the launcher ships")
set(ZE_FONT_LICENSE_FILE /usr/share/doc/fonts-noto-core/copyright CACHE FILEPATH "licence of those faces")
set(ZE_FONT_FILES NotoSans-Regular.ttf NotoSans-SemiBold.ttf NotoSans-Bold.ttf NotoSerif-Bold.ttf)
set(ZE_FONT_BUILD_DIR ${CMAKE_BINARY_DIR}/fonts)
set(ZE_FONT_PATHS)
foreach(face ${ZE_FONT_FILES})
  if(NOT EXISTS ${ZE_FONT_SOURCE_DIR}/${face})
    message(WARNING "${ZE_FONT_SOURCE_DIR}/${face} is missing (fonts-noto-core, fonts-noto-extra): the launcher will draw with the system's fonts")
    set(ZE_FONT_PATHS)
    break()
  endif()
  list(APPEND ZE_FONT_PATHS ${ZE_FONT_SOURCE_DIR}/${face})
endforeach()
file(REMOVE_RECURSE ${ZE_FONT_BUILD_DIR})
if(ZE_FONT_PATHS)
  file(COPY ${ZE_FONT_PATHS} DESTINATION ${ZE_FONT_BUILD_DIR})
  file(COPY_FILE ${ZE_FONT_LICENSE_FILE} ${ZE_FONT_BUILD_DIR}/LICENSE)
endif()
