# The public keys whose signed releases the launcher and ze-update trust, compiled in as
# ${ZE_RELEASE_KEYS_SOURCE}.
#   -DZE_RELEASE_KEYS="a.pub;b.pub"  the operator's keys (several, so that a key can be rotated)
#   -DZE_RELEASE_KEYS=OFF            no keys: the programs accept unsigned servers
#   (not set)                        a development pair made once in the build folder,
#                                    release-dev.key and release-dev.pub, for the demo and tests
set(ZE_RELEASE_KEYS "" CACHE STRING "public keys (PEM files) of trusted releases; OFF for none")
set(ZE_RELEASE_DEV_KEY "")
set(keys)
if(ZE_RELEASE_KEYS STREQUAL "OFF")
  message(WARNING "ZE_RELEASE_KEYS=OFF: the launcher will install and run whatever a server, "
                  "or anyone between it and the player, sends. Build with your own keys instead.")
elseif(ZE_RELEASE_KEYS STREQUAL "")
  find_program(ZE_OPENSSL openssl REQUIRED)
  set(ZE_RELEASE_DEV_KEY ${CMAKE_BINARY_DIR}/release-dev.key)
  set(public ${CMAKE_BINARY_DIR}/release-dev.pub)
  if(NOT EXISTS ${ZE_RELEASE_DEV_KEY})
    execute_process(COMMAND ${ZE_OPENSSL} genpkey -algorithm ed25519 -out ${ZE_RELEASE_DEV_KEY}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot make the development release key")
    endif()
    file(CHMOD ${ZE_RELEASE_DEV_KEY} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  execute_process(COMMAND ${ZE_OPENSSL} pkey -in ${ZE_RELEASE_DEV_KEY} -pubout -out ${public}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the development release key ${ZE_RELEASE_DEV_KEY}")
  endif()
  message(STATUS "Release keys: trusting only the development key ${public}. Operators build with "
                 "-DZE_RELEASE_KEYS=<their public keys> and sign with the private key they keep "
                 "offline.")
  set(keys ${public})
else()
  set(keys ${ZE_RELEASE_KEYS})
  message(STATUS "Release keys: trusting ${keys}")
endif()

set(literals "")
foreach(key ${keys})
  get_filename_component(key ${key} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  if(NOT EXISTS ${key})
    message(FATAL_ERROR "ZE_RELEASE_KEYS: no file ${key}")
  endif()
  file(READ ${key} pem)
  if(NOT pem MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "ZE_RELEASE_KEYS: ${key} is not a public key in PEM form "
                        "(openssl pkey -in KEY -pubout writes one)")
  endif()
  string(APPEND literals "    R\"ZEKEY(${pem})ZEKEY\",\n")
endforeach()
set(ZE_RELEASE_KEYS_SOURCE ${CMAKE_BINARY_DIR}/generated/ReleaseKeys.cpp)
# Written only when it changes, so a configure run rebuilds nothing.
file(CONFIGURE OUTPUT ${ZE_RELEASE_KEYS_SOURCE} CONTENT
"// Made by cmake/ReleaseKeys.cmake from the keys this build trusts.
#include \"update/ReleaseKeys.h\"

namespace launcher {

namespace {
const std::string_view Keys[] = {
@literals@    {},
};
}  // namespace

std::span<const std::string_view> TrustedReleaseKeys() {
    return std::span<const std::string_view>(Keys, sizeof Keys / sizeof Keys[0] - 1);
}

}  // namespace launcher
" @ONLY)
