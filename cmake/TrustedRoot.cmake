# The root of trust the launcher and ze-update start from, compiled in as ${ZE_ROOT_SOURCE}.
#   -DZE_ROOT=root/1.txt   the operator's first root document, signed (ze-publish --help tells how)
#   -DZE_ROOT=OFF          no root: the programs accept unsigned servers
#   (not set)              a development root made once in the build folder: root/1.txt, signed by
#                          root-dev.key, naming release-dev.key and timestamp-dev.key, for the
#                          demo, the tests and the benchmarks
set(ZE_ROOT "" CACHE STRING "the signed root document (root/1.txt) the programs trust; OFF for none")
set(ZE_RELEASE_DEV_KEY "")
set(ZE_TIMESTAMP_DEV_KEY "")
set(ZE_ROOT_DEV_FOLDER "")
set(ZE_ROOT_DEV_KEY "")
set(document "")

# Makes an Ed25519 key pair once and gives its public key as 64 hex digits.
function(ze_dev_key key out)
  if(NOT EXISTS ${key})
    execute_process(COMMAND ${ZE_OPENSSL} genpkey -algorithm ed25519 -out ${key} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot make the development key ${key}")
    endif()
    file(CHMOD ${key} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  execute_process(COMMAND ${ZE_OPENSSL} pkey -in ${key} -pubout -outform DER -out ${key}.der
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the development key ${key}")
  endif()
  file(READ ${key}.der der HEX)
  file(REMOVE ${key}.der)
  # The DER form of an Ed25519 public key ends with its 32 raw bytes.
  string(LENGTH "${der}" length)
  math(EXPR start "${length} - 64")
  string(SUBSTRING "${der}" ${start} 64 raw)
  set(${out} ${raw} PARENT_SCOPE)
endfunction()

if(ZE_ROOT STREQUAL "OFF")
  message(WARNING "ZE_ROOT=OFF: the launcher will install and run whatever a server, "
                  "or anyone between it and the player, sends. Build with your own root instead.")
elseif(ZE_ROOT STREQUAL "")
  find_program(ZE_OPENSSL openssl REQUIRED)
  set(ZE_RELEASE_DEV_KEY ${CMAKE_BINARY_DIR}/release-dev.key)
  set(ZE_TIMESTAMP_DEV_KEY ${CMAKE_BINARY_DIR}/timestamp-dev.key)
  set(ZE_ROOT_DEV_KEY ${CMAKE_BINARY_DIR}/root-dev.key)
  set(ZE_ROOT_DEV_FOLDER ${CMAKE_BINARY_DIR}/root)
  set(root ${ZE_ROOT_DEV_FOLDER}/1.txt)
  ze_dev_key(${ZE_ROOT_DEV_KEY} rootKey)
  ze_dev_key(${ZE_RELEASE_DEV_KEY} releaseKey)
  ze_dev_key(${ZE_TIMESTAMP_DEV_KEY} timestampKey)
  if(EXISTS ${root})
    file(READ ${root} document)
  endif()
  # Made anew only when the keys changed, so a configure run rebuilds nothing.
  if(NOT document MATCHES "key\troot\t${rootKey}\n" OR NOT document MATCHES "key\trelease\t${releaseKey}\n"
     OR NOT document MATCHES "key\ttimestamp\t${timestampKey}\n")
    string(TIMESTAMP now "%s" UTC)
    math(EXPR expires "${now} + 3650 * 86400")
    set(text "#ZE-ROOT 1\nversion\t1\nexpires\t${expires}\n")
    string(APPEND text "key\troot\t${rootKey}\nthreshold\troot\t1\n")
    string(APPEND text "key\trelease\t${releaseKey}\nthreshold\trelease\t1\n")
    string(APPEND text "key\ttimestamp\t${timestampKey}\nthreshold\ttimestamp\t1\n")
    file(WRITE ${root}.unsigned "${text}")
    execute_process(COMMAND ${ZE_OPENSSL} pkeyutl -sign -rawin -inkey ${ZE_ROOT_DEV_KEY}
                            -in ${root}.unsigned -out ${root}.sig RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot sign the development root ${root}")
    endif()
    file(READ ${root}.sig signature HEX)
    file(REMOVE ${root}.unsigned ${root}.sig)
    set(document "${text}signature\t${signature}\n")
    file(WRITE ${root} "${document}")
  endif()
  message(STATUS "Root of trust: the development root ${root}, with keys made in the build folder. "
                 "Operators build with -DZE_ROOT=<their first root> and keep its keys offline.")
else()
  get_filename_component(root ${ZE_ROOT} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  if(NOT EXISTS ${root})
    message(FATAL_ERROR "ZE_ROOT: no file ${root}")
  endif()
  file(READ ${root} document)
  if(NOT document MATCHES "^#ZE-ROOT 1\n" OR document MATCHES "ZEROOT")
    message(FATAL_ERROR "ZE_ROOT: ${root} is not a root document (ze-publish --help tells how to "
                        "make one)")
  endif()
  message(STATUS "Root of trust: ${root}")
endif()

set(ZE_ROOT_SOURCE ${CMAKE_BINARY_DIR}/generated/BuiltinRoot.cpp)
# Written only when it changes, so a configure run rebuilds nothing.
file(CONFIGURE OUTPUT ${ZE_ROOT_SOURCE} CONTENT
"// Made by cmake/TrustedRoot.cmake from the root this build trusts.
#include \"update/BuiltinRoot.h\"

namespace launcher {

std::string_view BuiltinRootDocument() {
    return R\"ZEROOT(@document@)ZEROOT\";
}

}  // namespace launcher
" @ONLY)
